#include "deep/bla_table.h"

#include "arith/elementary.h"

namespace {

// The run of one iteration is good while z^2 stays below this part of 2 Z z.
// The extended format's own rounding is 2^-64; a little more keeps a step's
// neglect below the noise of eleven bits of growth.
const Extended BLA_EPSILON = elementary::scaled(Extended{1.0}, -53);

// Products beyond this exponent are left out: their runs have no use (R
// would be too small for any pixel) and they would leave the format.
constexpr int LARGEST_EXPONENT = 8000;

Extended magnitude(Extended re, Extended im) { return ext::sqrt(re * re + im * im); }

int exponent_of(Extended x) { return x != Extended{0.0} ? binary_exponent(ext::fabs(x)) : -20000; }

struct Run {
  Extended a_re, a_im, b_re, b_im, radius;
};

// x then y.
Run merged(const Run& x, const Run& y, Extended max_c) {
  Run z{Extended{0.0}, Extended{0.0}, Extended{0.0}, Extended{0.0}, Extended{0.0}};
  if (!(x.radius > Extended{0.0}) || !(y.radius > Extended{0.0})) return z;
  const Extended ax = magnitude(x.a_re, x.a_im), ay = magnitude(y.a_re, y.a_im);
  const Extended bx = magnitude(x.b_re, x.b_im);
  if (exponent_of(ax) + exponent_of(ay) > LARGEST_EXPONENT || exponent_of(ay) + exponent_of(bx) > LARGEST_EXPONENT) {
    return z;
  }
  const Extended room = y.radius - bx * max_c;
  if (!(room > Extended{0.0})) return z;
  Extended radius = x.radius;
  if (ax > Extended{0.0}) {
    if (exponent_of(room) - exponent_of(ax) < -LARGEST_EXPONENT) return z;
    const Extended through = room / ax;
    if (through < radius) radius = through;
  }
  z.a_re = y.a_re * x.a_re - y.a_im * x.a_im;
  z.a_im = y.a_re * x.a_im + y.a_im * x.a_re;
  z.b_re = (y.a_re * x.b_re - y.a_im * x.b_im) + y.b_re;
  z.b_im = (y.a_re * x.b_im + y.a_im * x.b_re) + y.b_im;
  z.radius = radius;
  return z;
}

}  // namespace

BlaTable::BlaTable(const ReferenceOrbit& orbit, Extended max_c) {
  const long m_end = orbit.length();  // runs end at M at the latest
  // Runs of one, from m = 1 to M - 1.
  std::vector<Run> runs;
  for (long m = 1; m < m_end; ++m) {
    const Extended a_re = orbit.re[static_cast<std::size_t>(m)] + orbit.re[static_cast<std::size_t>(m)];
    const Extended a_im = orbit.im[static_cast<std::size_t>(m)] + orbit.im[static_cast<std::size_t>(m)];
    runs.push_back(Run{a_re, a_im, Extended{1.0}, Extended{0.0}, BLA_EPSILON * magnitude(a_re, a_im)});
  }
  while (runs.size() >= 2) {
    std::vector<Run> next;
    next.reserve(runs.size() / 2);
    for (std::size_t j = 0; j + 1 < runs.size(); j += 2) next.push_back(merged(runs[j], runs[j + 1], max_c));
    std::vector<BlaStep> level;
    level.reserve(next.size());
    bool any = false;
    for (const Run& run : next) {
      const bool low = exponent_of(run.radius) < -8000;
      const Extended r2 = low ? Extended{0.0} : run.radius * run.radius;
      any = any || r2 > Extended{0.0};
      level.push_back(BlaStep{run.a_re, run.a_im, run.b_re, run.b_im, r2});
    }
    levels_.push_back(std::move(level));
    if (!any) break;
    runs = std::move(next);
  }
}

std::size_t BlaTable::entries() const {
  std::size_t n = 0;
  for (const auto& level : levels_) n += level.size();
  return n;
}
