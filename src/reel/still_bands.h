// Stills of any size: rendered in bands of rows, each band handed to the PNG
// encoder as it is done, so that the memory a still takes grows with its
// width only.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "formats/deep_entry.h"
#include "formats/reel_view.h"
#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/options.h"

// The rows of a still (or of a share of one) and how it is sampled.
struct StillShape {
  int width, height;  // the whole picture's pixels, which the view fills
  int first_row = 0;  // the rows written: first_row .. first_row + rows - 1
  int rows = 0;
  int samples = 1;            // per side of a pixel
  bool every_sample = false;  // every sample of every pixel, not only where the colour changes
  bool smooth = false;        // colours by the continuous escape time (see smooth_rows)
};

// Pixel rows per band: about BAND_BYTES of samples, and at least one row.
int band_rows(const StillShape& shape);
inline constexpr long BAND_BYTES = 8L << 20;

// Renders the rows of `shape` of the view and writes them to path as a PNG
// of width x rows pixels (indexed in map for one sample per pixel, RGB
// averages in linear light otherwise), through a file beside it renamed over
// path once whole. rows_done counts finished sample rows. Returns the
// failure's message, or empty.
// With `deep`, the still is that deep view's, by the deep path. A strip's
// label (strip_label.h), when given, goes into the PNG as a text chunk.
std::string write_still(const ReelView& view, const StillShape& shape, const ColourMap& map, const std::string& path,
                        int threads, std::atomic<long>* rows_done, const DeepEntry* deep = nullptr,
                        const std::string& label_text = {});

// The rows of the stills a run writes: all, or those of --rows.
StillShape still_shape(const ReelOptions& options);

// The file of picture `number` in the run's output folder; a still's share
// of rows has the rows in its name ("keyframe-0001.rows-1-5000.png"), so
// that the shares of one still lie side by side.
std::string picture_file(const ReelOptions& options, const Sequence& sequence, long number);

// Renders the stills `numbers` of the sequence into their files, each in its
// keyframe's map, with the progress bar where shown (work: each still's
// iterations, see estimate_iterations). Returns the first failure's
// message, or empty.
std::string render_stills(const ReelOptions& options, const Sequence& sequence, const std::vector<long>& numbers,
                          const std::vector<ColourMap>& maps, std::vector<double> work, int threads, bool shown);
