// The point iteration: one step z <- z^2 + c, and the two ways of colouring a
// point with it, the plain one that defines every colour and the kernel every
// renderer calls. Both take what the points of one picture share (the
// perturbation and the limit) as a value record, not from the explorer's
// state, so that any thread, and any program, may call them.
//
// They are templates over the number type, Extended unless named, so that
// the software extended format's kernel can be built and measured beside the
// x87's in one program.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "arith/extended.h"
#include "arith/soft_extended.h"
#include "kernel/iteration_limit.h"

inline constexpr int ESCAPE_THRESHOLD = 9;

// What every point of one picture shares. A kernel that iterates several
// points at once takes the same record, and a list of points.
struct PointInputs {
  double param_re;  // the perturbation, added to the first z
  double param_im;
  std::uint16_t limit;  // the limit N; 0 behaves as 65536 (see effective_limit)
};

// What a point's iteration came to.
struct PointOutcome {
  // The counter that ran down from N when |z|^2 first reached 9; 0 when the
  // point did not escape.
  std::uint16_t counter;
  // The iterations performed here (a point caught in a cycle stops early).
  std::uint16_t performed;

  // The colour: the counter's low 8 bits.
  std::uint8_t colour() const { return static_cast<std::uint8_t>(counter); }
};

// x * x and t + t: the same bits as the product and the sum, where the number
// type has a quicker way to them.
template <class Number>
[[gnu::always_inline]] inline Number squared(Number v) {
  if constexpr (std::is_floating_point_v<Number>) {
    return v * v;
  } else {
    return square(v);
  }
}
template <class Number>
[[gnu::always_inline]] inline Number doubled(Number v) {
  if constexpr (std::is_floating_point_v<Number>) {
    return v + v;
  } else {
    return twice(v);
  }
}

// One iteration z <- z^2 + c, in this order: t = zr * zi, t = t + t,
// zi = t + Y; zr = (sr - si) + X with the squares of the previous z; then the
// new squares, which the escape test and the next iteration both use.
template <class Number = Extended>
[[gnu::always_inline]] inline void iterate_once(Number& zr, Number& zi, Number& sr, Number& si,
                                                std::type_identity_t<Number> x, std::type_identity_t<Number> y) {
  Number t = zr * zi;
  t = doubled(t);
  zi = t + y;
  zr = (sr - si) + x;
  sr = squared(zr);
  si = squared(zi);
}

// A quiet comparison: a sum that is not a number counts as not escaped and
// raises nothing.
template <class Number = Extended>
[[gnu::always_inline]] inline bool escaped(Number sr, std::type_identity_t<Number> si) {
  if constexpr (std::is_floating_point_v<Number>) {
    return std::isgreaterequal(si + sr, Number{ESCAPE_THRESHOLD});
  } else {
    // Two squares below 4 cannot sum to 9: the sum is skipped then. (A NaN
    // or an infinity has an exponent far above 2.)
    if ((sr.exponent < 2) & (si.exponent < 2)) return false;
    return isgreaterequal(si + sr, Number{ESCAPE_THRESHOLD});
  }
}

// The colour of the point (X, Y): 0 when it does not escape, otherwise the
// low 8 bits of the counter that ran down from N when |z|^2 first reached 9.
// X and Y are the pass's running coordinates, in the extended format. The
// straightforward form, which defines every colour.
template <class Number = Extended>
inline std::uint8_t plain_point_colour(const PointInputs& in, std::type_identity_t<Number> x,
                                       std::type_identity_t<Number> y) {
  Number zr = x + in.param_re;
  Number zi = y + in.param_im;
  Number sr = squared(zr);
  Number si = squared(zi);
  std::uint16_t counter = in.limit;
  for (;;) {
    --counter;
    if (counter == 0) return 0;
    iterate_once<Number>(zr, zi, sr, si, x, y);
    if (escaped<Number>(sr, si)) return static_cast<std::uint8_t>(counter);
  }
}

// The kernel: plain_point_colour's colour for every point, found sooner for
// points that never escape. When the iteration state (zr, zi) comes back
// exactly to a value it had before, the iteration has entered a cycle and can
// never reach |z|^2 >= 9, so the point gets colour 0 at once. The check is
// Brent's, after the first PLAIN_STEPS iterations (most escaping points are
// done by then, and run without it): the state is saved after iteration 16,
// then 17, 19, 23, 31, ... (each time after twice as many steps as the time
// before) and every state is compared with the saved one, so a cycle of length
// L entered by iteration m is caught within about 2 * max(m, L) + L
// iterations. Only exact equality ends a point early; +0 and -0 compare equal,
// which changes nothing, because the sign of a zero never reaches the size of
// any later value. Every iteration is plain_point_colour's, operation for
// operation, so an escaping point runs exactly the same steps and gets exactly
// the same counter; the comparisons lie off its chain of dependent operations
// and cost next to nothing.
inline constexpr int PLAIN_STEPS = 16;

template <class Number = Extended>
[[gnu::always_inline]] inline PointOutcome point_outcome(const PointInputs& in, std::type_identity_t<Number> x,
                                                         std::type_identity_t<Number> y) {
  Number zr = x + in.param_re;
  Number zi = y + in.param_im;
  Number sr = squared(zr);
  Number si = squared(zi);
  std::uint16_t counter = in.limit;
  // One iteration with its tests: false once the point is done, when the
  // counter has run out or |z|^2 has reached 9.
  const auto step = [&]() __attribute__((always_inline)) {
    --counter;
    if (counter == 0) return false;
    iterate_once<Number>(zr, zi, sr, si, x, y);
    return !escaped<Number>(sr, si);
  };
  const auto done = [&]() __attribute__((always_inline)) {
    return counter == 0 ? PointOutcome{0, static_cast<std::uint16_t>(in.limit - 1)}
                        : PointOutcome{counter, static_cast<std::uint16_t>(in.limit - counter)};
  };
  for (int plain = 0; plain < PLAIN_STEPS; ++plain) {
    if (!step()) return done();
  }
  Number saved_r = zr;
  Number saved_i = zi;
  std::uint32_t since_saved = 0;
  std::uint32_t save_after = 1;
  for (;;) {
    if (!step()) return done();
    if (zr == saved_r && zi == saved_i) return {0, static_cast<std::uint16_t>(in.limit - counter)};
    if (++since_saved == save_after) {
      saved_r = zr;
      saved_i = zi;
      since_saved = 0;
      save_after += save_after;
    }
  }
}

// The kernel's colour alone.
[[gnu::always_inline]] inline std::uint8_t point_colour(const PointInputs& in, Extended x, Extended y) {
  return point_outcome(in, x, y).colour();
}
