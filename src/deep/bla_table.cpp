#include "deep/bla_table.h"

#include "arith/elementary.h"

namespace {

// The run of one iteration is good while z^2 stays below this part of 2 Z z.
// The extended format's own rounding is 2^-64; a little more keeps a step's
// neglect below the noise of eleven bits of growth.
const Extended BLA_EPSILON = elementary::scaled(Extended{1.0}, -53);

// Products beyond this exponent are left out of an extended table: their
// runs have no use (R would be too small for any pixel) and they would leave
// the format. A wide table holds them all.
constexpr int LARGEST_EXPONENT = 8000;

Extended root_of(Extended x) { return ext::sqrt(x); }
Wide root_of(const Wide& x) { return sqrt(x); }

template <class T>
T magnitude(const T& re, const T& im) {
  return root_of(re * re + im * im);
}

int exponent_of(Extended x) { return x != Extended{0.0} ? binary_exponent(ext::fabs(x)) : -20000; }

// Whether the extended format holds the product of numbers of these
// magnitudes, the quotient, and the square; always in the wide numbers.
bool product_fits(Extended a, Extended b) { return exponent_of(a) + exponent_of(b) <= LARGEST_EXPONENT; }
bool product_fits(const Wide&, const Wide&) { return true; }
bool quotient_fits(Extended a, Extended b) { return exponent_of(a) - exponent_of(b) >= -LARGEST_EXPONENT; }
bool quotient_fits(const Wide&, const Wide&) { return true; }
bool square_fits(Extended a) { return exponent_of(a) >= -8000; }
bool square_fits(const Wide&) { return true; }

template <class T>
struct Run {
  T a_re, a_im, b_re, b_im, radius;
};

// x then y.
template <class T>
Run<T> merged(const Run<T>& x, const Run<T>& y, const T& max_c) {
  const T zero{Extended{0.0}};
  Run<T> z{zero, zero, zero, zero, zero};
  if (!(x.radius > zero) || !(y.radius > zero)) return z;
  const T ax = magnitude(x.a_re, x.a_im), ay = magnitude(y.a_re, y.a_im);
  const T bx = magnitude(x.b_re, x.b_im);
  if (!product_fits(ax, ay) || !product_fits(ay, bx)) return z;
  const T room = y.radius - bx * max_c;
  if (!(room > zero)) return z;
  T radius = x.radius;
  if (ax > zero) {
    if (!quotient_fits(room, ax)) return z;
    const T through = room / ax;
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

template <class T>
BasicBlaTable<T>::BasicBlaTable(const BasicReferenceOrbit<T>& orbit, T max_c) {
  const T zero{Extended{0.0}}, one{Extended{1.0}}, epsilon{BLA_EPSILON};
  const long m_end = orbit.length();  // runs end at M at the latest
  // Runs of one, from m = 1 to M - 1.
  std::vector<Run<T>> runs;
  for (long m = 1; m < m_end; ++m) {
    const T a_re = orbit.re[static_cast<std::size_t>(m)] + orbit.re[static_cast<std::size_t>(m)];
    const T a_im = orbit.im[static_cast<std::size_t>(m)] + orbit.im[static_cast<std::size_t>(m)];
    runs.push_back(Run<T>{a_re, a_im, one, zero, epsilon * magnitude(a_re, a_im)});
  }
  while (runs.size() >= 2) {
    std::vector<Run<T>> next;
    next.reserve(runs.size() / 2);
    for (std::size_t j = 0; j + 1 < runs.size(); j += 2) next.push_back(merged(runs[j], runs[j + 1], max_c));
    std::vector<BasicBlaStep<T>> level;
    level.reserve(next.size());
    bool any = false;
    for (const Run<T>& run : next) {
      const T r2 = square_fits(run.radius) ? run.radius * run.radius : zero;
      any = any || r2 > zero;
      level.push_back(BasicBlaStep<T>{run.a_re, run.a_im, run.b_re, run.b_im, r2});
    }
    levels_.push_back(std::move(level));
    if (!any) break;
    runs = std::move(next);
  }
}

template <class T>
std::size_t BasicBlaTable<T>::entries() const {
  std::size_t n = 0;
  for (const auto& level : levels_) n += level.size();
  return n;
}

template class BasicBlaTable<Extended>;
template class BasicBlaTable<Wide>;
