// The parameter file's "%.19g" numbers against a formatter of our own that
// shares nothing with the one under test: the exact decimal expansion of the
// double by big-integer arithmetic, rounded half to even to 18 significant
// digits, laid out as %g lays out a precision of 19.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/number_format.h"

namespace {

// A non-negative integer in base 10^9, least significant limb first.
struct Big {
  std::vector<std::uint32_t> limbs;

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % 1000000000u);
      carry = product / 1000000000u;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }

  std::string decimal() const {
    std::string text = std::to_string(limbs.back());
    for (auto i = limbs.size() - 1; i-- > 0;) {
      char part[16];
      std::snprintf(part, sizeof part, "%09u", static_cast<unsigned>(limbs[i]));
      text += part;
    }
    return text;
  }
};

Big from_u64(std::uint64_t value) {
  Big b;
  do {
    b.limbs.push_back(static_cast<std::uint32_t>(value % 1000000000u));
    value /= 1000000000u;
  } while (value != 0);
  return b;
}

std::string strip_zeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// The expected text of a finite double.
std::string expected_19g(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int binary_exponent;
  if (biased == 0) {
    binary_exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    binary_exponent = biased - 1075;
  }
  const std::string sign = negative ? "-" : "";
  if (mantissa == 0) return sign + "0";

  // value = mantissa * 2^e = (mantissa * 5^-e) / 10^-e for e < 0.
  Big n = from_u64(mantissa);
  int point_shift = 0;  // value = n * 10^point_shift
  if (binary_exponent >= 0) {
    for (int i = 0; i < binary_exponent; ++i) n.multiply(2);
  } else {
    for (int i = 0; i < -binary_exponent; ++i) n.multiply(5);
    point_shift = binary_exponent;
  }
  std::string digits = n.decimal();
  // value = 0.digits * 10^(digits.size() + point_shift), i.e. d.ddd * 10^x.
  int x = static_cast<int>(digits.size()) + point_shift - 1;

  // Round half to even to 18 significant digits.
  if (digits.size() > 18) {
    const std::string rest = digits.substr(18);
    digits.resize(18);
    bool up;
    if (rest[0] > '5') {
      up = true;
    } else if (rest[0] < '5') {
      up = false;
    } else {
      const bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
      up = beyond || ((digits.back() - '0') % 2 == 1);
    }
    if (up) {
      int i = 17;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i < 0) {
        digits = "1" + digits.substr(0, 17);
        ++x;
      } else {
        ++digits[static_cast<std::size_t>(i)];
      }
    }
  }
  digits.resize(19, '0');  // precision 19

  std::string out;
  if (x < -4 || x >= 19) {
    out = strip_zeros(digits.substr(0, 1) + "." + digits.substr(1));
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", x < 0 ? '-' : '+', std::abs(x));
    out += tail;
  } else if (x >= 0) {
    out = strip_zeros(digits.substr(0, static_cast<std::size_t>(x) + 1) + "." +
                      digits.substr(static_cast<std::size_t>(x) + 1));
  } else {
    out = strip_zeros("0." + std::string(static_cast<std::size_t>(-x - 1), '0') + digits);
  }
  return sign + out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const std::string got = format_real_19g(value);
  std::string want;
  if (std::isfinite(value)) {
    want = expected_19g(value);
  } else {
    // Infinities and NaNs come out as %g writes them.
    want = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  }
  if (got != want) {
    std::fprintf(stderr, "format_real_19g(%a) gave \"%s\", expected \"%s\"\n", value, got.c_str(), want.c_str());
    std::abort();
  }
  return 0;
}
