/*
 * Builds the label that ties a strip to its still, and turns it into text and back. strip_label
 * joins the row range and size to the hash from picture_print, which leaves out the rows and the
 * keyframe number, so that strips of one still share it. strip_text and read_strip_text are two
 * directions of one format: a change to the wording of one must be made in the other.
 */
#include "reel/strip_label.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

// FNV-1a, 64 bits: enough to tell two pictures apart, not a guard against
// someone forging a strip.
struct Print {
  std::uint64_t hash = 14695981039346656037ull;
  // The hash runs on across calls, so the pieces alone leave no trace of where one ended.
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      // Without the cast, a char above 127 would be sign-extended where char is signed, and the
      // hash would differ between machines.
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
};

// Reads a whole number from the front of text, moving past it: digits as
// strip_text writes them, without a leading zero.
bool take_number(std::string_view& text, long& value) {
  if (text.empty() || text[0] < '1' || text[0] > '9') return false;
  // A number too large for long comes back as an error and is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data() || value < 0) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// Moves text past word only on a match; a text shorter than word simply fails to match.
bool take(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

}  // namespace

std::string picture_print(const ReelView& view, const StillShape& shape, const ColourMap& map, const DeepEntry* deep) {
  // %a: every bit of each double, the same text on every machine.
  char text[512];
  std::snprintf(text, sizeof text, "%a %a %a %a %u %a %a %d %d %d %d %d", view.center_x, view.center_y, view.half_width,
                view.half_height, static_cast<unsigned>(view.limit), view.param_re, view.param_im, shape.width,
                shape.height, shape.samples, shape.every_sample ? 1 : 0, shape.smooth ? 1 : 0);
  Print print;
  print.add(text);
  print.add({reinterpret_cast<const char*>(map.data()), map.size()});
  if (deep != nullptr) {
    for (const std::string* digits : {&deep->center_re, &deep->center_im, &deep->half_width, &deep->half_height}) {
      print.add(*digits);
      // Keeps neighbouring digits apart: "1" then "23" would otherwise hash like "12" then "3".
      print.add("/");
    }
    print.add(std::to_string(deep->limit));
  }
  char digits[17];
  // Padded with zeros to 16 digits, the exact length read_strip_text demands.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(print.hash));
  return digits;
}

StripLabel strip_label(const ReelView& view, const StillShape& shape, const ColourMap& map, long number,
                       const DeepEntry* deep) {
  // Rows count from 0 in shape and from 1 in the label: first_row 40 with 40 rows gives 41 to 80.
  return {shape.first_row + 1L,
          static_cast<long>(shape.first_row) + shape.rows,
          shape.width,
          shape.height,
          number,
          picture_print(view, shape, map, deep)};
}

std::string strip_text(const StripLabel& label) {
  return "rows " + std::to_string(label.first_row) + "-" + std::to_string(label.last_row) + " of " +
         std::to_string(label.width) + "x" + std::to_string(label.height) + ", keyframe " +
         std::to_string(label.keyframe) + ", picture " + label.picture;
}

std::optional<StripLabel> read_strip_text(const std::string& whole) {
  std::string_view text = whole;
  StripLabel label;
  // Each piece is taken in turn and the first mismatch stops the reading; what remains must be
  // exactly the 16 digits, so trailing text is refused.
  if (!take(text, "rows ") || !take_number(text, label.first_row) || !take(text, "-") ||
      !take_number(text, label.last_row) || !take(text, " of ") || !take_number(text, label.width) ||
      !take(text, "x") || !take_number(text, label.height) || !take(text, ", keyframe ") ||
      !take_number(text, label.keyframe) || !take(text, ", picture ") || text.size() != 16 ||
      text.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  label.picture = std::string(text);
  // Well-formed text can still name impossible rows, such as 50-40, or 90-100 of a still 96 high.
  if (label.first_row < 1 || label.first_row > label.last_row || label.last_row > label.height || label.width < 1) {
    return std::nullopt;
  }
  return label;
}
