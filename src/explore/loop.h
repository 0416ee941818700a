// The interactive loop: waits for the user, turns the mouse into zooming,
// recentring, panning and steering, hands at most one key per turn to the
// key commands, and renders whatever a turn asked for at the top of the next.
#pragma once

#include <cstdint>

struct LoopState {
  std::int16_t drag_active;   // 1 while both buttons are held
  std::int16_t held_buttons;  // the buttons read just before the turn's wait
  std::int16_t key_code;      // the unfolded code read this turn; -1 for none
  double viewport_size;       // the width the size keys work on
};

// Zoom: the half extents are multiplied by the step to zoom in and divided by
// it to zoom out; the iteration limit follows by the growth, zooming in
// raising it only below the bound (just under 65535 / 1.02).
inline constexpr double ZOOM_STEP = 0.9;
inline constexpr double ITERATION_GROWTH = 1.02;
inline constexpr double GROWTH_BOUND = 64249.999999940395;
// A displacement d moves a real coordinate by d * half_width * 0.5 / 40 and an
// imaginary one by d * half_height * 0.5 / 20.
inline constexpr double MOTION_SCALE = 0.5;
inline constexpr double MOTION_DIVISOR_X = 40.0;
inline constexpr double MOTION_DIVISOR_Y = 20.0;

// The limit's one rule, which the zoom and the keys "e" and "w" follow each
// with their own factor and bound: raising multiplies max_iter by the factor
// only while it is below the bound, which keeps the count within 16 bits;
// lowering divides by the factor, with no bound.
void raise_limit(double factor, double bound);
void lower_limit(double factor);

// One render of the whole viewport at the view of view_state, as a turn
// serves a request to redraw.
void render_whole_viewport();

// Runs until Escape is read.
void run_explorer();
