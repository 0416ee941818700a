// The reference orbit: Z_0 = 0, Z_{n+1} = Z_n^2 + C at the view's centre C,
// computed in MPFR at the precision the depth needs and kept rounded to the
// type in which every pixel iterates its difference from it: the extended
// format, or past its range the wide-exponent numbers (so that a Z_n that
// comes closer to 0 than the extended format reaches keeps its digits).
#pragma once

#include <cstdint>
#include <vector>

#include "arith/extended.h"
#include "deep/mpfr_bridge.h"
#include "deep/wide.h"

template <class T>
struct BasicOrbitPoint {
  T re, im;
};

template <class T>
struct BasicReferenceOrbit {
  // Z_0 .. Z_M: M is the limit, or the first n >= 1 with |Z_n|^2 >= 9. The
  // parts of each Z_n together, so that a pixel's step reads one place.
  std::vector<BasicOrbitPoint<T>> z;
  long length() const { return static_cast<long>(z.size()) - 1; }  // M
  std::size_t bytes() const { return z.capacity() * sizeof(BasicOrbitPoint<T>); }
};
using ReferenceOrbit = BasicReferenceOrbit<Extended>;
using WideReferenceOrbit = BasicReferenceOrbit<Wide>;

// The orbit of (c_re, c_im) up to `limit` iterations at `bits` of precision.
ReferenceOrbit compute_reference_orbit(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits);
WideReferenceOrbit compute_wide_reference_orbit(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits);
