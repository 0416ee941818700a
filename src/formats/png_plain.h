// Indexed PNG files without libpng or zlib, for builds that have neither (the
// page): the same chunks as encode_png writes (IHDR of 8-bit indexed colour,
// PLTE of 256 entries, pHYs when a pixel shape is given, IDAT, IEND), rows
// unfiltered, the zlib stream made here. Its bytes differ from libpng's (it
// is another compressor); the picture, the palette and the shape do not.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "formats/png_image.h"
#include "formats/rgb_palette.h"

// As encode_png: a PNG of width x height indices into palette, or an empty
// string and why in error.
//
// The compressor sends each stretch of up to 64 KiB as fixed Huffman codes,
// with the longest repeat it finds (of the byte before, of the row above, or
// of a few earlier places of the same three bytes) as a match, or as it is
// (a stored block) where that is shorter; so a picture of noise grows by a
// few bytes per 64 KiB at most.
std::string encode_png_plain(std::span<const std::uint8_t> indices, int width, int height, const RgbPalette& palette,
                             std::string& error, std::optional<PixelShape> pixel_shape = std::nullopt);
