// The escape-time renderer: fills the rectangle that the viewport fields of
// view_state describe, in a coarse pass over 2x2 blocks and a refinement pass.
#pragma once

#include <cstdint>

#include "arith/extended.h"
#include "view/view_state.h"

inline constexpr int ESCAPE_THRESHOLD = 9;

// The colour of the point (X, Y) at the limit N: 0 when it does not escape,
// otherwise the low 8 bits of the counter that ran down from N when |z|^2
// first reached 9. X and Y are the pass's running coordinates, in the
// extended format. The perturbation comes from view_state.
inline std::uint8_t iterate_point(Extended x, Extended y, std::uint16_t iterations) {
  Extended zr = x + view_state.param_re;
  Extended zi = y + view_state.param_im;
  Extended sr = zr * zr;
  Extended si = zi * zi;
  std::uint16_t counter = iterations;
  for (;;) {
    --counter;
    if (counter == 0) return 0;
    Extended t = zr * zi;
    t = t + t;
    zi = t + y;
    zr = (sr - si) + x;
    sr = zr * zr;
    si = zi * zi;
    // A quiet comparison: a sum that is not a number counts as not escaped
    // and raises nothing.
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) return static_cast<std::uint8_t>(counter);
  }
}

// Renders the rectangle view_left, view_top, view_width, view_height; the
// point of its top-left pixel is (x_left, y_top); x_step is added per column
// and y_step subtracted per row. Reads the mouse buttons once, between the
// passes.
void render_view(double x_left, double x_step, double y_top, double y_step, std::uint16_t iterations);

// The straightforward sequential form, the definition of every pixel.
void render_view_reference(double x_left, double x_step, double y_top, double y_step,
                           std::uint16_t iterations);
