// The escape-time renderer: fills the rectangle that the viewport fields of
// view_state describe, in a coarse pass over 2x2 blocks and a refinement pass.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "kernel/point_kernel.h"
#include "kernel/worker_pool.h"
#include "view/view_state.h"

// What the points of the render that view_state describes share: its
// perturbation, and the limit the render is given.
inline PointInputs point_inputs(std::uint16_t limit) {
  return PointInputs{view_state.param_re, view_state.param_im, limit};
}

// The colour of the point (X, Y) at the limit N, by the plain iteration, with
// the perturbation of view_state: the definition of every pixel.
inline std::uint8_t iterate_point(Extended x, Extended y, std::uint16_t limit) {
  return plain_point_colour(point_inputs(limit), x, y);
}

// Renders the rectangle view_left, view_top, view_width, view_height; the
// point of its top-left pixel is (x_left, y_top); x_step is added per column
// and y_step subtracted per row. Reads the mouse buttons once, between the
// passes. The Frame it leaves is exactly render_view_reference's; the work is
// spread over render_threads() threads when there is enough of it.
void render_view(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit);

// The straightforward sequential form, the definition of every pixel.
void render_view_reference(double x_left, double x_step, double y_top, double y_step, std::uint16_t limit);

// The least bound on a render's iterations (its points times the most
// iterations one point may take) at which render_view may spread the work
// over the threads; below it the calling thread does it all, and above it
// the calling thread still starts alone and calls the other threads in only
// once the work proves long. Tests set 0 to run the parallel engine on the
// smallest rectangles with all threads from the start; a negative value
// restores the default.
void set_render_parallel_work(long long iterations);
