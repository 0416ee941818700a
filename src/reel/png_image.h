// Pictures of colour indices as PNG files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A PNG of width x height pixels, 8-bit indexed colour: each byte of indices
// (row 0 at the top) is an entry of the 256-entry palette (red, green, blue,
// 8 bits each). On failure returns an empty string and says why in error.
std::string encode_png(const std::vector<std::uint8_t>& indices, int width, int height,
                       const std::array<std::uint8_t, 768>& palette, std::string& error);
