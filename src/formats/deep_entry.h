// A view at any depth as an entry holds it: the centre in as many decimal
// digits as the depth needs, the signed half extents with an exponent of any
// size, and an iteration limit beyond the explorer's 16 bits. The keyframe
// renderer's tools write it ("deep=" on an entry's first line, see
// entry_format.h) and the renderer reads it back; the explorer cannot show it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DeepEntry {
  std::string center_re;
  std::string center_im;
  std::string half_width;  // signed, as the explorer's (negative in its default view)
  std::string half_height;
  std::uint32_t limit = 0;  // the iteration limit N, 1 or more
};

// The largest limit a deep view takes.
inline constexpr std::uint32_t MOST_DEEP_LIMIT = 100000000;

// Whether the text is a decimal as a deep field writes it: an optional sign,
// digits with at most one point, an optional exponent of at most 9 digits
// ("-1.25", "3e-1000"). Nothing else (no "inf", "nan", hexadecimal, spaces).
inline bool is_deep_decimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  bool digits = false, point = false;
  for (; i < n; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t first = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == first || i - first > 9) return false;
  }
  return i == n;
}
