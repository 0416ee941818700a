// The reference orbit: Z_0 = 0, Z_{n+1} = Z_n^2 + C at the view's centre C,
// computed in MPFR at the precision the depth needs and kept rounded to the
// extended format, in which every pixel iterates its difference from it.
#pragma once

#include <cstdint>
#include <vector>

#include "arith/extended.h"
#include "deep/mpfr_bridge.h"

struct ReferenceOrbit {
  // Z_0 .. Z_M: M is the limit, or the first n >= 1 with |Z_n|^2 >= 9.
  std::vector<Extended> re, im;
  long length() const { return static_cast<long>(re.size()) - 1; }  // M
};

// The orbit of (c_re, c_im) up to `limit` iterations at `bits` of precision.
ReferenceOrbit compute_reference_orbit(mpfr_srcptr c_re, mpfr_srcptr c_im, std::uint32_t limit, long bits);
