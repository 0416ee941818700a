/*
 * Iterates z^2 + c in MPFR and records each point rounded to a narrower type; one template does
 * the work, and the two public functions differ only in the point type and rounding function they
 * hand it.
 */
#include "deep/reference_orbit.h"

namespace {

template <class T, class Round>
BasicReferenceOrbit<T> orbit_of(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits, Round round) {
  BasicReferenceOrbit<T> orbit;
  orbit.z.reserve(static_cast<std::size_t>(limit) + 1);
  orbit.z.push_back(BasicOrbitPoint<T>{T{Extended{0.0}}, T{Extended{0.0}}});
  // All start at 0, so the first pass gives Z_1 = C.
  BigReal zr(bits), zi(bits), sr(bits), si(bits), t(bits);
  for (std::uint32_t n = 1; n <= limit; ++n) {
    // z <- z^2 + c with the squares of the last z
    mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    // zi can be overwritten already: the new zr needs only the stored squares.
    mpfr_add(zi.get(), t.get(), c_im, MPFR_RNDN);
    mpfr_sub(t.get(), sr.get(), si.get(), MPFR_RNDN);
    mpfr_add(zr.get(), t.get(), c_re, MPFR_RNDN);
    mpfr_sqr(sr.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(si.get(), zi.get(), MPFR_RNDN);
    // Rounds only the stored copy; the iteration goes on at full precision.
    orbit.z.push_back(BasicOrbitPoint<T>{round(zr.get()), round(zi.get())});
    mpfr_add(t.get(), sr.get(), si.get(), MPFR_RNDN);
    // Tested after storing, so the escaped point is kept: C = 2 gives 0, 2, 6 and stops at n = 2,
    // as 36 >= 9.
    if (mpfr_cmp_ui(t.get(), 9) >= 0) break;
  }
  return orbit;
}

}  // namespace

ReferenceOrbit compute_reference_orbit(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits) {
  return orbit_of<Extended>(c_re, c_im, limit, bits, extended_from_mpfr);
}

WideReferenceOrbit compute_wide_reference_orbit(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits) {
  return orbit_of<Wide>(c_re, c_im, limit, bits, wide_from_mpfr);
}
