// Raw data: each sample's iteration count, smooth fraction and distance
// estimate, kept in an OpenEXR file beside (or instead of) the picture, so
// that a movie can be coloured again without iterating.
//
// The file (scan lines, ZIP compression) holds one sample per pixel of its
// data window, which is the picture's sample grid (width x samples by
// height x samples), and three channels:
//   count     UINT   iterations until |z|^2 first reached 9, as the explorer
//                    counts them (1 .. limit - 1); 0 for a point that did not
//                    escape within the limit (inside, or a limit point)
//   smooth    FLOAT  the continuous escape time less count (about -1.2 .. 0.1):
//                    count + smooth is the count made continuous; 0 inside
//   distance  FLOAT  the distance estimate |z| ln|z| / |dz/dc| in samples
//                    (the set is between half and twice that far); 0 inside
// and the attributes zoomreelRaw (int, the layout's version, 1),
// zoomreelSamples (int, samples per side of a pixel), zoomreelLimit (int,
// the iteration limit), zoomreelColourTurn (int, 0 .. 255) and zoomreelView
// (string: centre, half extents, limit and perturbation as written by
// --list). A sample's colour index is 0 where count is 0 and otherwise
// (limit - count + colour turn) modulo 256.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/outcome.h"
#include "formats/reel_view.h"

inline constexpr int RAW_LAYOUT_VERSION = 1;

struct RawPicture {
  int width = 0, height = 0;  // samples on each side: the pixels times samples
  int samples = 1;            // per side of a pixel
  long limit = 0;             // the iteration limit (65536 for an entry's 0)
  int colour_turn = 0;
  std::string view;  // the view as --list writes it
  std::vector<std::uint32_t> count;
  std::vector<float> smooth;
  std::vector<float> distance;
};

// The raw data of every sample of a picture of width x height pixels of the
// view at samples x samples per pixel: the sample grid render_picture gives
// at that many times the size, each point iterated with its derivative.
// rows_done, when given, counts finished sample rows.
RawPicture raw_picture(const ReelView& view, int width, int height, int samples, int threads,
                       std::atomic<long>* rows_done = nullptr);

// The colour index of every sample, as render_picture gives it.
std::vector<std::uint8_t> raw_colour_indices(const RawPicture& raw);

// The file's bytes, compressed on up to `threads` threads.
std::string encode_raw(const RawPicture& raw, int threads = 1);

// Writes the raw data to path whole (through a temporary beside it),
// compressing its blocks of rows on up to `threads` threads.
Outcome write_raw(const std::string& path, const RawPicture& raw, int threads = 1);

// Reads the raw data at path; a file that is missing, cut short, not
// OpenEXR or not written by --raw fails with a message naming it.
// header_only reads the size and the attributes, not the samples.
Outcome read_raw(const std::string& path, RawPicture& raw, bool header_only = false);

// The name of a picture's raw file: its picture's name with ".exr" in place
// of ".png".
std::string raw_file_name(const std::string& picture_name);
