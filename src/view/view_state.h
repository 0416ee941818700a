// The one global record of the current view and viewport.
#pragma once

#include <cstdint>

#include "formats/view.h"
#include "kernel/frame.h"

inline constexpr std::int16_t REDRAW_NONE = 0;
inline constexpr std::int16_t REDRAW_RECENTER = 1;
inline constexpr std::int16_t REDRAW_FULL = 2;

// The view itself (centre, signed half extents, perturbation) is the base, so
// that it is read or set as one value (`const View& shown = view_state;`)
// while each field still reads as view_state.center_x. The iteration limit
// and the viewport, the request and the flags are the record's own.
struct ViewState : View {
  std::int16_t view_left;  // viewport rectangle in the frame
  std::int16_t view_top;
  std::int16_t view_width;
  std::int16_t view_height;
  std::int16_t redraw;  // REDRAW_NONE, REDRAW_RECENTER or REDRAW_FULL
  // The entries this run has saved to the parameter file, which is the
  // number of the last one saved: the next is numbered one more, and a
  // save that fails leaves it as it was.
  std::int16_t frame_count;
  std::int16_t refine_enabled;  // 1: the refinement pass may run
  double max_iter;              // iteration limit, held as a real
  Frame* screen;                // the display memory
  std::int16_t refine_only;     // 1: the next render only refines
};

extern ViewState view_state;

// Sets the view from four edge values and an iteration limit; a non-zero
// reset_params also zeroes the perturbation. Requests a recentring redraw.
void set_view_corners(double xmin, double xmax, double ymin, double ymax, double maxiter, std::int16_t reset_params);

// The default view: real parts 3 to -3, imaginary parts -2.25 to 2.25, limit 50.
void reset_view(std::int16_t reset_params);
