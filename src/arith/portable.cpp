#include "arith/portable.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "arith/traps.h"

namespace {

// Digits d1 d2 ... dn and the exponent of d1, for value = d1.d2...dn x 10^exponent.
struct Decimal {
  std::string digits;
  int exponent;
};

Decimal rounded_to(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
  const std::string_view all(text);
  const auto e = all.find('e');
  Decimal d{std::string(1, all[0]), std::atoi(text + e + 1)};
  if (digits > 1) d.digits += all.substr(2, e - 2);
  return d;
}

// The number one unit of the last digit away, up or down; digits of nines
// or zeros carry into the exponent.
Decimal neighbour(Decimal d, bool up) {
  std::size_t i = d.digits.size();
  for (;;) {
    if (i == 0) {
      if (up) {
        d.digits.insert(0, "1");
        d.digits.pop_back();
        ++d.exponent;
      } else {
        d.digits.erase(0, 1);
        d.digits += '9';
        --d.exponent;
      }
      return d;
    }
    char& c = d.digits[--i];
    if (up ? c != '9' : c != '0') {
      c = static_cast<char>(c + (up ? 1 : -1));
      if (!up && i == 0 && c == '0') {  // 1000 down to 0999: one digit more precise
        d.digits.erase(0, 1);
        d.digits += '9';
        --d.exponent;
      }
      return d;
    }
    c = up ? '0' : '9';
  }
}

bool reads_back(const Decimal& d, double value) {
  std::string text = d.digits.substr(0, 1) + "." + d.digits.substr(1) + "e" + std::to_string(d.exponent);
  return std::strtod(text.c_str(), nullptr) == value;
}

// A whole number is written with all of its digits, exactly (to_chars does
// so too: padding with zeros instead would be no shorter).
std::string fixed_form(const Decimal& d, double magnitude) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= n - 1) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", magnitude);
    return text;
  }
  if (d.exponent >= 0) {
    return d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1) + "." +
           d.digits.substr(static_cast<std::size_t>(d.exponent) + 1);
  }
  return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
}

std::string scientific_form(const Decimal& d) {
  std::string text = d.digits.substr(0, 1);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
  return text + tail;
}

}  // namespace

std::string shortest_decimal_by_printf(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isinf(value)) return sign + "inf";
  if (value == 0) return sign + "0";
  const TrapsHeld held;  // the library's own inexact results stay its own
  const double magnitude = std::fabs(value);
  for (int digits = 1;; ++digits) {
    // The nearest decimal of this many digits, or, where the doubles below
    // lie closer together than those above (at a power of two), the one
    // next to it on the wider side.
    Decimal d = rounded_to(magnitude, digits);
    bool found = reads_back(d, magnitude);
    for (const bool up : {true, false}) {
      if (found) break;
      const Decimal next = neighbour(d, up);
      if (next.digits.size() == static_cast<std::size_t>(digits) && reads_back(next, magnitude)) {
        d = next;
        found = true;
      }
    }
    if (!found) continue;
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    const std::string fixed = fixed_form(d, magnitude), scientific = scientific_form(d);
    return sign + (scientific.size() < fixed.size() ? scientific : fixed);
  }
}

std::string shortest_decimal(double value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
#else
  return shortest_decimal_by_printf(value);
#endif
}
