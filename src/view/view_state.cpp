/*
 * Turns four edge values into the centre and half extents kept in the global record; the default
 * view takes the same path.
 */
#include "view/view_state.h"

#include "formats/corners.h"

// Starts zeroed, so screen is null until start-up sets it.
ViewState view_state{};

void set_view_corners(double xmin, double xmax, double ymin, double ymax, double maxiter, std::int16_t reset_params) {
  view_state.max_iter = maxiter;
  view_state.center_x = corner_centre(xmin, xmax);
  view_state.center_y = corner_centre(ymin, ymax);
  view_state.half_width = corner_half_extent(xmin, xmax);
  view_state.half_height = corner_half_extent(ymin, ymax);
  if (reset_params != 0) {
    view_state.param_im = 0.0;
    view_state.param_re = 0.0;
  }
  // Overwrites whatever request is still pending, even REDRAW_FULL.
  view_state.redraw = REDRAW_RECENTER;
}

void reset_view(std::int16_t reset_params) { set_view_corners(-3.0, 3.0, -2.25, 2.25, 50.0, reset_params); }
