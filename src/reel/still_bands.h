// Stills of any size: rendered in bands of rows, each band handed to the PNG
// encoder as it is done, so that the memory a still takes grows with its
// width only.
#pragma once

#include <atomic>
#include <string>

#include "export/reel_view.h"
#include "reel/colour_map.h"

// The rows of a still (or of a share of one) and how it is sampled.
struct StillShape {
  int width, height;  // the whole picture's pixels, which the view fills
  int first_row = 0;  // the rows written: first_row .. first_row + rows - 1
  int rows = 0;
  int samples = 1;  // per side of a pixel
  bool every_sample = false;  // every sample of every pixel, not only where the colour changes
};

// Pixel rows per band: about BAND_BYTES of samples, and at least one row.
int band_rows(const StillShape& shape);
inline constexpr long BAND_BYTES = 8L << 20;

// Renders the rows of `shape` of the view and writes them to path as a PNG
// of width x rows pixels (indexed in map for one sample per pixel, RGB
// averages in linear light otherwise), through a file beside it renamed over
// path once whole. rows_done counts finished sample rows. Returns the
// failure's message, or empty.
std::string write_still(const ReelView& view, const StillShape& shape, const ColourMap& map, const std::string& path,
                        int threads, std::atomic<long>* rows_done);
