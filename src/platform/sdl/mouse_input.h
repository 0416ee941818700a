// The desktop's mouse as the virtual mouse driver sees it: the window takes
// the pointer (relative motion, or a hidden pointer put back to the centre
// where the server cannot give relative motion), turns its motion into the
// driver's units and its buttons into the driver's button word, and holds
// every press long enough for the program to see it.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>

namespace mouse_input {

using Clock = std::chrono::steady_clock;

// The driver reports a button as held for at least this long. The program
// reads the button word when it gets round to it, as on the original; a tap
// on a touchpad (press and release in the same instant) would otherwise never
// be seen, and a click would be lost.
inline constexpr auto SHORTEST_PRESS = std::chrono::milliseconds(40);

struct Mouse {
  SDL_Window* window = nullptr;
  bool captured = false;
  bool warping = false;               // relative mode refused: the pointer is put back to the centre
  bool captured_once = false;         // the window takes the mouse when it first gets the focus
  bool take_back_on_motion = false;   // resized while free: the next move over the window takes it back
  std::int16_t held = 0;              // the driver's button word
  std::uint8_t swallowed = 0;         // buttons whose press took the mouse back
  Clock::time_point pressed_at[3]{};  // by bit: when each button went down
  std::uint8_t release_due = 0;       // released, but still shown held until SHORTEST_PRESS is over
};

// Takes the pointer into the window; nothing when it has it already.
void capture(Mouse& mouse);
// Gives the pointer back to the desktop; the driver sees every button up.
void release(Mouse& mouse);

// Motion while captured, with the picture's rectangle in window coordinates.
// While free after a resize, the first move over the focused window with no
// button down takes the mouse back (and moves nothing).
void motion(Mouse& mouse, const SDL_MouseMotionEvent& event, const SDL_Rect& picture);
// The window has a new size. Resizing it by its frame needs the pointer, so
// the mouse is free then; once the hand comes back over the window, motion
// pans again without a click. A pointer kept at the centre goes to the new one.
void resized(Mouse& mouse);
// A button going down or up at `now`. A press while the pointer is free only
// takes it back; its release is swallowed too.
void button(Mouse& mouse, Uint8 button, bool down, Clock::time_point now);

// The earliest moment a short press is due to be let go (`otherwise` when none).
Clock::time_point next_release(const Mouse& mouse, Clock::time_point otherwise);
// Lets go of the short presses whose time is over at `now`.
void apply_due_releases(Mouse& mouse, Clock::time_point now);

}  // namespace mouse_input
