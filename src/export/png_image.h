// Pictures as PNG files, the program's only encoders: of colour indices, behind
// the explorer's screenshots and the keyframe renderer's pictures, so that the
// two write the same bytes for the same picture; and of RGB bytes, behind the
// renderer's supersampled pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// An RGB PNG of width x height pixels, 8 bits a channel, from RGB bytes (red,
// green, blue per pixel, row 0 at the top). On failure returns an empty
// string and says why in error.
std::string encode_rgb_png(const std::vector<std::uint8_t>& rgb, int width, int height, std::string& error);
