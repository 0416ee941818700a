// A view at any depth: the centre in as many digits as the depth needs, the
// half extents with an exponent of any size, and an iteration limit of 32
// bits. It is what a deep entry holds and what the deep path draws.
#pragma once

#include <cstdint>
#include <string>

#include "deep/mpfr_bridge.h"
#include "formats/deep_entry.h"
#include "formats/reel_view.h"

using DeepView = DeepEntry;

// The smallest half extent the deep path draws in the extended format:
// 2^-7870 or so (about 1e-2369), so that a picture's steps and their squares
// stay inside its range. Deeper frames take the wide-exponent numbers.
inline constexpr long DEEPEST_EXTENDED_EXTENT_ORDER = -7870;

// The smallest half extent the deep path draws at all: 2^-1000000 (about
// 1e-301030). The wide numbers go further, but the reference orbit there
// needs a million bits a number and hours.
inline constexpr long DEEPEST_EXTENT_ORDER = -1000000;

// The view in MPFR: the centre at the precision the depth needs.
struct DeepFrame {
  BigReal center_re{64}, center_im{64};
  BigReal half_width{64}, half_height{64};
  std::uint32_t limit = 1;
  std::uint8_t colour_turn = 0;  // added to an escaped point's colour, as ReelView's
};

// Bits the centre and the reference orbit need for a picture whose
// smallest step between pixels is 2^-(step_order) or so: the step's bits and
// a margin for what the orbit's growth costs.
long reference_bits(long step_order);

// The frame of a deep view; false with `error` said when a field is not a
// number, an extent is 0 or the limit is outside 1 .. MOST_DEEP_LIMIT.
bool deep_frame_from_view(const DeepView& view, DeepFrame& frame, std::string& error);

// The frame of an ordinary view (every double exactly), its limit as the
// explorer counts it (0 is 65536).
void deep_frame_from_reel_view(const ReelView& view, DeepFrame& frame);

// The deep view of a frame, with as many digits as its depth asks for.
DeepView deep_view_from_frame(const DeepFrame& frame);

// Decimal digits of the centre for a view of this half extent: enough
// to place it to a thousandth of the extent.
int center_digits(mpfr_srcptr center, mpfr_srcptr half_extent);
