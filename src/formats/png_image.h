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

#include "formats/rgb_palette.h"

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
std::string encode_png(std::span<const std::uint8_t> indices, int width, int height, const RgbPalette& palette,
                       std::string& error, std::optional<PixelShape> pixel_shape = std::nullopt);

// Why encode_png (of either build) refuses these indices, or nullptr when it
// takes them: a pixel shape of 0 or past 2^31 - 1, or indices that are not
// width x height of a positive size.
const char* indexed_png_refusal(std::span<const std::uint8_t> indices, int width, int height,
                                std::optional<PixelShape> pixel_shape);

// An RGB PNG of width x height pixels, 8 bits a channel, from RGB bytes (red,
// green, blue per pixel, row 0 at the top). On failure returns an empty
// string and says why in error.
std::string encode_rgb_png(const std::vector<std::uint8_t>& rgb, int width, int height, std::string& error);

// A PNG written row by row as the rows come, for pictures too large to hold
// whole: 8-bit indexed in a 256-entry palette (as encode_png writes it) or
// 8-bit RGB (unfiltered, quickly compressed, marked sRGB). It writes to a
// file descriptor that the caller opened and closes; every failure, of
// libpng or of a write, is kept and said by error().
class PngRows {
 public:
  enum class Kind { INDEXED, RGB };
  PngRows() = default;
  ~PngRows();
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  // Writes the header of a picture of width x height pixels (each 1 to
  // 2^31 - 1, the most PNG allows) to fd; palette only for INDEXED. A label,
  // when given, goes into the header as a text chunk (keyword: 1 to 79
  // printable characters; text: printable).
  struct Label {
    std::string keyword;
    std::string text;
  };
  bool start(int fd, std::uint32_t width, std::uint32_t height, Kind kind, const RgbPalette* palette,
             const Label* label = nullptr);
  // The next `count` rows, each width bytes (INDEXED) or 3 x width (RGB).
  bool write_rows(const std::uint8_t* rows, std::size_t count);
  // The end of the picture, once every row is written.
  bool finish();
  const std::string& error() const { return error_; }

  struct State;  // libpng's, kept out of this header

 private:
  State* state_ = nullptr;
  std::string error_;
};

// A PNG read row by row, for joining pictures too large to hold whole: 8-bit
// indexed or RGB, not interlaced (as PngRows writes them); anything else is
// refused. It reads from a file descriptor that the caller opened and closes.
class PngRowReader {
 public:
  PngRowReader() = default;
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  bool open(int fd);
  std::uint32_t width() const;
  std::uint32_t height() const;
  bool indexed() const;
  // The palette of an indexed picture (unused entries black).
  const RgbPalette& palette() const;
  // The text of the header's first text chunk of this keyword, if any.
  std::optional<std::string> text(const std::string& keyword) const;
  // The next row: width bytes (indexed) or 3 x width (RGB).
  bool read_row(std::uint8_t* row);
  // The rest of the file after the last row, checked.
  bool finish();
  const std::string& error() const { return error_; }

  struct State;

 private:
  State* state_ = nullptr;
  std::string error_;
};
