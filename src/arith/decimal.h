// Numbers read from text: the decimal reals of the explorer's command line
// and of the parameter file, and the whole numbers of counts and options.
// The explorer and the keyframe renderer read both with these, so that a
// number means the same to each of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// Length of the decimal real at the start of text: an optional sign, digits
// with an optional point and fraction (at least one digit in all), then an
// exponent if one with digits follows ("1e" is the number 1 and a stray "e").
// 0 when text does not begin with such a number. No "inf", "nan" or
// hexadecimal forms: "0x1" is the number 0 followed by "x1".
std::size_t decimal_length(std::string_view text);

// The double nearest a number that decimal_length accepts whole; plus or minus
// infinity beyond the double range. The conversion's own floating-point
// exceptions (an inexact result, an overflow) are discarded, so that it never
// trips the program's arithmetic traps.
double decimal_value(std::string_view number);

// A whole number written in decimal digits only (no sign, no spaces), at most
// max_digits of them (leading zeros count), from min to max; nothing
// otherwise. max_digits must keep the value within a long.
std::optional<long> parse_whole(std::string_view text, long min, long max, std::size_t max_digits);
