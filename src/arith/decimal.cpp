/*
 * Finds by hand where a decimal real ends, leaves its conversion to strtod, and builds whole
 * numbers digit by digit.
 */
#include "arith/decimal.h"

#include <cstdlib>
#include <string>

#include "arith/traps.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::size_t decimal_length(std::string_view text) {
  std::size_t i = 0;
  const auto digits_from = [&](std::size_t& at) {
    std::size_t count = 0;
    while (at < text.size() && is_digit(text[at])) ++at, ++count;
    return count;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = digits_from(i);
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += digits_from(i);
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // Scanned on an index of its own, so that an incomplete exponent is not consumed: "2.5e+"
    // leaves i at 3.
    std::size_t exponent = i + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (digits_from(exponent) > 0) i = exponent;
  }
  return i;
}

double decimal_value(std::string_view number) {
  // strtod stops at a terminating null, which a string_view does not promise.
  const std::string copy(number);
  const TrapsHeld held;
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<long> parse_whole(std::string_view text, long min, long max, std::size_t max_digits) {
  // Checked before the loop, because the bound on length is what keeps value from overflowing
  // there.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < min || value > max) return std::nullopt;
  return value;
}
