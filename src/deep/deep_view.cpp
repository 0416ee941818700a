/*
 * Converts views between decimal text, doubles and MPFR numbers, and sets how much precision each
 * depth gets. The size of the half extents drives everything: it fixes the bits of the centre when
 * a view is read and the digits of the centre when one is written. Reading therefore handles the
 * extents first and the centre after them.
 */
#include "deep/deep_view.h"

#include <algorithm>
#include <cmath>

#include "kernel/iteration_limit.h"

// A step order of 116 gives 180 bits; orders of 0 and below stay at the floor of 64.
long reference_bits(long step_order) { return std::max(64L, step_order + 64); }

namespace {

// floor(log2) of the smaller of the two extents; large when both are huge.
long extent_order(const DeepFrame& frame) {
  return std::min(binary_order(frame.half_width.get()), binary_order(frame.half_height.get()));
}

}  // namespace

// On failure the frame may already be partly overwritten, so use it only after true. Its
// colour_turn is left as it was.
bool deep_frame_from_view(const DeepView& view, DeepFrame& frame, std::string& error) {
  // The extents first, at a precision of their own: their size sets the
  // centre's.
  if (!mpfr_from_decimal(frame.half_width.get(), view.half_width) ||
      !mpfr_from_decimal(frame.half_height.get(), view.half_height)) {
    error = "a half extent is not a number";
    return false;
  }
  // Zero has no binary exponent, so it must be refused before extent_order is asked for one.
  if (mpfr_zero_p(frame.half_width.get()) || mpfr_zero_p(frame.half_height.get())) {
    error = "a half extent is 0";
    return false;
  }
  // Past this the reference orbit's precision makes a frame a matter of
  // hours (and its numbers of megabytes).
  if (extent_order(frame) < DEEPEST_EXTENT_ORDER) {
    error = "the view is deeper than the deep path draws (half extents below about 1e-301030)";
    return false;
  }
  if (view.limit < 1 || view.limit > MOST_DEEP_LIMIT) {
    error = "the iteration limit is not 1 to " + std::to_string(MOST_DEEP_LIMIT);
    return false;
  }
  // 12 bits for the pixels of the largest picture, and the margin.
  const long bits = reference_bits(std::max(0L, -extent_order(frame)) + 16);
  // The precision has to be set before the digits are read: an extent of order -100 needs 100 + 16
  // + 64 = 180 bits, and a 64-bit centre would lose the digits that place the view.
  frame.center_re.set_bits(bits);
  frame.center_im.set_bits(bits);
  if (!mpfr_from_decimal(frame.center_re.get(), view.center_re) ||
      !mpfr_from_decimal(frame.center_im.get(), view.center_im)) {
    error = "a centre coordinate is not a number";
    return false;
  }
  if (!mpfr_number_p(frame.center_re.get()) || !mpfr_number_p(frame.center_im.get()) ||
      !mpfr_number_p(frame.half_width.get()) || !mpfr_number_p(frame.half_height.get())) {
    error = "a number is out of range";
    return false;
  }
  frame.limit = view.limit;
  return true;
}

// A double's 53-bit significand fits in 64 bits, so nothing is rounded. Unlike
// deep_frame_from_view, this checks nothing and cannot report an error.
void deep_frame_from_reel_view(const ReelView& view, DeepFrame& frame) {
  frame.center_re.set_bits(64);
  frame.center_im.set_bits(64);
  mpfr_set_d(frame.center_re.get(), view.center_x, MPFR_RNDN);
  mpfr_set_d(frame.center_im.get(), view.center_y, MPFR_RNDN);
  mpfr_set_d(frame.half_width.get(), view.half_width, MPFR_RNDN);
  mpfr_set_d(frame.half_height.get(), view.half_height, MPFR_RNDN);
  frame.limit = static_cast<std::uint32_t>(effective_limit(view.limit));
  frame.colour_turn = view.colour_turn;
}

// The 10 extra bits are the thousandth of the extent (2^10 = 1024). For a centre of -0.75 (order
// -1) and an extent of order -100, bits is 99 + 10 = 109, and 109 * 30103 / 100000 + 2 gives 34
// digits.
int center_digits(mpfr_srcptr center, mpfr_srcptr half_extent) {
  if (mpfr_zero_p(half_extent)) return 17;
  const long above = mpfr_zero_p(center) ? 0 : binary_order(center);
  const long bits = std::max(0L, above - binary_order(half_extent)) + 10;
  // log10(2) = 0.30103
  return static_cast<int>(std::max(17L, bits * 30103 / 100000 + 2));
}

// Each coordinate takes its digits from the extent along its own axis. The frame's colour_turn is
// not copied to the view.
DeepView deep_view_from_frame(const DeepFrame& frame) {
  DeepView view;
  view.center_re =
      decimal_from_mpfr(frame.center_re.get(), center_digits(frame.center_re.get(), frame.half_width.get()));
  view.center_im =
      decimal_from_mpfr(frame.center_im.get(), center_digits(frame.center_im.get(), frame.half_height.get()));
  view.half_width = decimal_from_mpfr(frame.half_width.get(), 17);
  view.half_height = decimal_from_mpfr(frame.half_height.get(), 17);
  view.limit = frame.limit;
  return view;
}
