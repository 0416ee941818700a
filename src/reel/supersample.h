// Pictures of several samples per pixel: each pixel the average of its
// samples' colours in linear light.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/rgb_palette.h"

// A palette's channels in linear light (0 .. 1), entry 0 first.
using LinearPalette = std::array<double, RGB_PALETTE_ENTRIES * 3>;

// RGB bytes (red, green, blue per pixel, row 0 at the top) of a picture of
// width x height pixels from the colour indices of a picture n times as wide
// and as high: the n x n samples of each pixel are looked up in the palette,
// turned from sRGB into linear light, averaged and turned back, rounded to
// the nearest 8-bit value.
std::vector<std::uint8_t> average_samples(std::span<const std::uint8_t> samples, int width, int height, int n,
                                          const RgbPalette& palette);

// The nearest 8-bit sRGB value to a value in linear light (0 .. 1).
std::uint8_t linear_to_srgb_8bit(double linear);
// The palette's channels in linear light.
LinearPalette linear_palette(const RgbPalette& palette);
