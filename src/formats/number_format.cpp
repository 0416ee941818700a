/*
 * Turns doubles into decimal text. format_real_19g has snprintf round the value to 18 significant
 * digits in scientific form, then takes sign, digits and exponent apart and lays them out itself,
 * with or without an exponent. Infinities and NaN go to format_real_g instead.
 */
#include "formats/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int DIGITS = 18;     // significant digits produced
constexpr int PRECISION = 19;  // precision the layout follows

// Without a point the zeros count, so the text stays as it is. A point left bare goes too:
// "100.000" gives "100".
void drop_trailing_zeros(std::string& text) {
  const auto point = text.find('.');
  if (point == std::string::npos) return;
  auto end = text.find_last_not_of('0');
  if (end == point) --end;
  text.erase(end + 1);
}

}  // namespace

std::string format_real_19g(double value) {
  if (!std::isfinite(value)) return format_real_g(value);

  // d.ddddddddddddddddde+XX: the value correctly rounded to 18 digits.
  char scientific[40];
  std::snprintf(scientific, sizeof scientific, "%.*e", DIGITS - 1, value);
  std::string text(scientific);
  std::string sign;
  if (text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const auto e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);  // 18 digits

  std::string out;
  if (exponent < -4 || exponent >= PRECISION) {
    out = digits.substr(0, 1) + "." + digits.substr(1);
    drop_trailing_zeros(out);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += tail;
  } else if (exponent >= 0) {
    // An exponent of 18 needs 19 digits before the point, one more than there are, so a zero is
    // added.
    digits.resize(PRECISION, '0');
    out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
          digits.substr(static_cast<std::size_t>(exponent) + 1);
    drop_trailing_zeros(out);
  } else {
    // 0.001 has exponent -3, so two zeros precede its digits.
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    drop_trailing_zeros(out);
  }
  return sign + out;
}

std::string format_real_g(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
