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
  // Runs of one, from m = 1 to M - 1, made as the first level needs them.
  const auto run_of_one = [&](long m) {
    const BasicOrbitPoint<T>& z = orbit.z[static_cast<std::size_t>(m)];
    const T a_re = z.re + z.re, a_im = z.im + z.im;
    return Run<T>{a_re, a_im, one, zero, epsilon * magnitude(a_re, a_im)};
  };
  const std::size_t singles = m_end > 1 ? static_cast<std::size_t>(m_end - 1) : 0;
  if (singles < 2) return;
  // Every level the orbit's length has room for: runs of 2^(k+1) from
  // 2^(k+1) j, floor((M - 1) / 2^(k+1)) of them. Levels past the last useful
  // one stay empty places.
  while ((singles >> (levels_ + 1)) >= 1) ++levels_;
  const long last = 2 * static_cast<long>(singles / 2 - 1);  // the last run of 2 starts here
  std::size_t at = 0;
  int count = 0;
  place_of(last, at, count);
  const std::size_t size = at + static_cast<std::size_t>(count);
  steps_.assign(size, BasicBlaStep<T>{zero, zero, zero, zero, zero});
  order_.assign(size, NO_RUN);
  // The runs of the level below the one being made, and their count.
  std::vector<Run<T>> runs(singles / 2);
  std::size_t below = singles;
  // Each level merges the runs of the one below in place, two into one.
  for (int k = 0; below >= 2; ++k) {
    const std::size_t n = below / 2;
    bool any = false;
    for (std::size_t j = 0; j < n; ++j) {
      const auto first = static_cast<long>(2 * j);
      const Run<T> run = k == 0 ? merged(run_of_one(first + 1), run_of_one(first + 2), max_c)
                                : merged(runs[2 * j], runs[2 * j + 1], max_c);
      runs[j] = run;
      const T r2 = square_fits(run.radius) ? run.radius * run.radius : zero;
      any = any || r2 > zero;
      place_of(static_cast<long>(j) << (k + 1), at, count);
      const std::size_t place = at + static_cast<std::size_t>(k);
      steps_[place] = BasicBlaStep<T>{run.a_re, run.a_im, run.b_re, run.b_im, r2};
      if (r2 > zero) order_[place] = static_cast<std::int16_t>(squared_order(r2));
      ++entries_;
    }
    if (k == 0) {
      first_radius_squared_.resize(n);
      for (std::size_t j = 0; j < n; ++j) {
        first_radius_squared_[j] = steps_[place_of_start(static_cast<long>(j) << 1)].radius_squared;
      }
    }
    below = n;
    if (!any) break;
  }
}

template class BasicBlaTable<Extended>;
template class BasicBlaTable<Wide>;
