// The escape-time renderer: fills the rectangle that the viewport fields of
// view_state describe, in a coarse pass over 2x2 blocks and a refinement pass.
#pragma once

#include <cmath>
#include <cstdint>

#include "arith/extended.h"
#include "view/view_state.h"

inline constexpr int ESCAPE_THRESHOLD = 9;

// One iteration z <- z^2 + c, in this order: t = zr * zi, t = t + t,
// zi = t + Y; zr = (sr - si) + X with the squares of the previous z; then the
// new squares, which the escape test and the next iteration both use.
[[gnu::always_inline]] inline void iterate_once(Extended& zr, Extended& zi, Extended& sr, Extended& si, Extended x,
                                                Extended y) {
  Extended t = zr * zi;
  t = t + t;
  zi = t + y;
  zr = (sr - si) + x;
  sr = zr * zr;
  si = zi * zi;
}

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
    iterate_once(zr, zi, sr, si, x, y);
    // A quiet comparison: a sum that is not a number counts as not escaped
    // and raises nothing.
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) return static_cast<std::uint8_t>(counter);
  }
}

// The same colour as iterate_point for every point, found sooner for points
// that never escape. When the iteration state (zr, zi) comes back exactly to
// a value it had before, the iteration has entered a cycle and can never reach
// |z|^2 >= 9, so the point gets colour 0 at once. The check is Brent's: the
// state is saved at iterations 0, 1, 3, 7, 15, ... (each time after twice as
// many steps as the time before) and every state is compared with the saved
// one, so a cycle of length L entered by iteration m is caught within about
// 2 * max(m, L) + L iterations. Only exact equality ends a point early;
// +0 and -0 compare equal, which changes nothing, because the sign of a zero
// never reaches the size of any later value. The iteration itself is
// iterate_point's, operation for operation, so an escaping point runs exactly
// the same steps and gets exactly the same count; the comparisons lie off its
// chain of dependent operations and cost next to nothing.
//
// `performed` grows by the number of iterations the point took here; the
// renderer judges from it whether a pass is worth all its threads.
inline std::uint8_t iterate_point_counted(Extended x, Extended y, std::uint16_t iterations,
                                          long long& performed) {
  Extended zr = x + view_state.param_re;
  Extended zi = y + view_state.param_im;
  Extended sr = zr * zr;
  Extended si = zi * zi;
  std::uint16_t counter = iterations;
  for (int plain = 0; plain < 16; ++plain) {
    --counter;
    if (counter == 0) {
      performed += iterations == 0 ? 65535 : iterations - 1;
      return 0;
    }
    iterate_once(zr, zi, sr, si, x, y);
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return static_cast<std::uint8_t>(counter);
    }
  }
  Extended saved_r = zr;
  Extended saved_i = zi;
  std::uint32_t since_saved = 0;
  std::uint32_t save_after = 1;
  for (;;) {
    --counter;
    if (counter == 0) {
      performed += iterations == 0 ? 65535 : iterations - 1;
      return 0;
    }
    iterate_once(zr, zi, sr, si, x, y);
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return static_cast<std::uint8_t>(counter);
    }
    if (zr == saved_r && zi == saved_i) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return 0;
    }
    if (++since_saved == save_after) {
      saved_r = zr;
      saved_i = zi;
      since_saved = 0;
      save_after += save_after;
    }
  }
}

// The same, without the count.
inline std::uint8_t iterate_point_fast(Extended x, Extended y, std::uint16_t iterations) {
  long long performed = 0;
  return iterate_point_counted(x, y, iterations, performed);
}

// Renders the rectangle view_left, view_top, view_width, view_height; the
// point of its top-left pixel is (x_left, y_top); x_step is added per column
// and y_step subtracted per row. Reads the mouse buttons once, between the
// passes. The Frame it leaves is exactly render_view_reference's; the work is
// spread over render_threads() threads when there is enough of it.
void render_view(double x_left, double x_step, double y_top, double y_step, std::uint16_t iterations);

// The straightforward sequential form, the definition of every pixel.
void render_view_reference(double x_left, double x_step, double y_top, double y_step,
                           std::uint16_t iterations);

// The number of threads render_view uses, the calling thread included: the
// environment variable ZOOMREEL_THREADS when it holds a whole number from 1
// on, otherwise the machine's core count. With 1 every render runs the
// sequential algorithm in the calling thread.
int render_threads();

// Sets that number for the renders that follow (tests and benchmarks compare
// thread counts with it); 0 or less goes back to the default.
void set_render_threads(int threads);

// The least bound on a render's iterations (its points times the most
// iterations one point may take) at which render_view may spread the work
// over the threads; below it the calling thread does it all, and above it
// the calling thread still starts alone and calls the other threads in only
// once the work proves long. Tests set 0 to run the parallel engine on the
// smallest rectangles with all threads from the start; a negative value
// restores the default.
void set_render_parallel_work(long long iterations);
