// Pictures of colour indices as PNG files: the one encoder behind the
// explorer's screenshots and the keyframe renderer's pictures, so that the
// two write the same bytes for the same picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A PNG of width x height pixels, 8-bit indexed colour: each byte of indices
// (row 0 at the top) is an entry of the 256-entry palette (red, green, blue,
// 8 bits each). On failure returns an empty string and says why in error.
//
// A pixel shape, when given, is written as the picture's aspect (a pHYs
// chunk without a unit): each pixel `width` wide and `height` high, so that
// a viewer can show non-square pixels in their shape. Without one the file
// has no pHYs chunk.
struct PixelShape {
  unsigned width;
  unsigned height;
};
std::string encode_png(std::span<const std::uint8_t> indices, int width, int height,
                       const std::array<std::uint8_t, 768>& palette, std::string& error,
                       std::optional<PixelShape> pixel_shape = std::nullopt);
