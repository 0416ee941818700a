// The keyframe renderer's reader of the parameter file, over any text: no
// crash and no undefined behaviour, whatever the file holds. And what the
// explorer writes it reads back exactly: for a view made from the bytes, the
// entry export writes, followed by arbitrary text, gives back that entry
// first, with the corner values to the last bit, its number and its count,
// and its view: exactly where the entry carries it, otherwise as the corners
// give it back to a millionth of the half extent.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arith/extended.h"
#include "explore/keyframe.h"
#include "formats/keyframe_reader.h"
#include "view/view_state.h"

namespace {

double take_double(const std::uint8_t*& data, std::size_t& size) {
  double value = 0.0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  return std::isfinite(value) ? value : 0.0;
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "parameter file: %s\n", why);
  std::abort();
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a == 0.0 && b == 0.0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool written_first = (data[0] & 1) != 0;
  ++data;
  --size;
  if (!written_first) {
    parse_keyframes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
  }

  view_state = ViewState{};
  view_state.center_x = take_double(data, size);
  view_state.center_y = take_double(data, size);
  view_state.half_width = take_double(data, size);
  view_state.half_height = take_double(data, size);
  view_state.param_re = take_double(data, size);
  view_state.param_im = take_double(data, size);
  std::uint16_t limit = 0;
  if (size >= 2) {
    std::memcpy(&limit, data, 2);
    data += 2;
    size -= 2;
  }
  view_state.max_iter = limit + 0.5;
  // The corners as the export forms them; a view whose corners lie beyond
  // the double range cannot be exported (the program ends with an overflow).
  const Extended cx = view_state.center_x, cy = view_state.center_y;
  const Extended corners_wide[4] = {cx - view_state.half_width, cx + view_state.half_width, cy - view_state.half_height,
                                    cy + view_state.half_height};
  double corners[4];
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(corners_wide[i]) <= 1.7976931348623157e308L)) return 0;
    corners[i] = static_cast<double>(corners_wide[i]);
  }
  const Extended hw = view_state.half_width, hh = view_state.half_height;
  if (!(std::sqrt(hw * hw + hh * hh) * 2 <= 1.7976931348623157e308L)) return 0;

  const int number = 1 + (limit % 500);
  std::string text = keyframe_entry(number);
  text.append(reinterpret_cast<const char*>(data), size);
  const KeyframeFile file = parse_keyframes(text);
  if (file.keyframes.empty()) fail("the written entry was not read");
  const Keyframe& k = file.keyframes.front();
  if (k.line != 1 || k.number != number) fail("the entry's line or number");
  for (int i = 0; i < 4; ++i) {
    if (!same(k.corners[i], corners[i])) {
      std::fprintf(stderr, "corner %d: wrote %a, read %a\n", i, corners[i], k.corners[i]);
      fail("a corner did not read back exactly");
    }
  }
  // The view itself: to the last bit where the entry carries it; otherwise
  // the corners give it to a millionth of the half extent on each axis.
  const ViewState& v = view_state;
  if (k.exact) {
    if (!same(k.view.center_x, v.center_x) || !same(k.view.center_y, v.center_y) ||
        !same(k.view.half_width, v.half_width) || !same(k.view.half_height, v.half_height)) {
      fail("the exact view did not read back to the last bit");
    }
  } else {
    const auto close = [](double got, double wanted, double half) {
      return std::fabs(Extended{got} - wanted) <= 1e-6L * std::fabs(Extended{half});
    };
    if (!close(k.view.center_x, v.center_x, v.half_width) || !close(k.view.half_width, v.half_width, v.half_width) ||
        !close(k.view.center_y, v.center_y, v.half_height) ||
        !close(k.view.half_height, v.half_height, v.half_height)) {
      fail("an entry without the exact view has corners that do not hold its view");
    }
  }
  if (k.view.limit != limit) fail("the count");
  if (!same(k.view.param_re, view_state.param_re) || !same(k.view.param_im, view_state.param_im)) {
    fail("the perturbation");
  }
  return 0;
}
