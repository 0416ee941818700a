// Number formatting of the parameter file.
#pragma once

#include <string>

// "%.19g" as the original runtime produced it: at most 18 significant digits
// (the value rounded to 18 digits), then laid out as %g lays out a precision
// of 19, trailing zeros dropped. 0.1 gives "0.100000000000000006".
std::string format_real_19g(double value);

// "%g": six significant digits, as the C library gives them.
std::string format_real_g(double value);
