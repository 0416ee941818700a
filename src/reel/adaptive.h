// Supersampling where it shows: one sample per pixel first, then every
// sample only where the picture's colour changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "formats/reel_view.h"
#include "formats/rgb_palette.h"
#include "kernel/point_kernel.h"

// RGB bytes of a picture of width x height pixels of the view, each pixel
// standing for n x n samples of the sample grid render_picture gives at
// n times the width and height. Each pixel first gets the one sample nearest
// its middle (one of its n x n); a pixel at an edge (its colour differs from
// one of its eight neighbours', or its sample is unsure), and each neighbour
// of such a pixel, then gets all n x n samples, averaged in linear light as
// average_samples does (with the same result). The other pixels keep their
// one sample's colour. rows_done, when given, counts n sample rows for each
// pixel row, as the work goes on.
// Whether a first sample leaves its pixel unsure: it ran to the limit without
// escaping and without the kernel's cycle check ending it, which happens
// close to the boundary of the set.
bool sample_is_unsure(const PointOutcome& outcome, std::uint16_t limit);

// What the first pass found over the rows a call returns: the pixels at an
// edge (their sample unsure or their colour differing from a neighbour's),
// those whose sample was unsure among them, and the pixels that got every
// sample (the edge pixels and their neighbours).
struct AdaptiveCounts {
  long edge = 0;
  long unsure = 0;
  long refined = 0;
};

std::vector<std::uint8_t> adaptive_picture(const ReelView& view, int width, int height, int n,
                                           const RgbPalette& palette, int threads,
                                           std::atomic<long>* rows_done = nullptr, AdaptiveCounts* counts = nullptr);

// Pixel rows first_row .. first_row + count - 1 of the same picture (of
// width x height pixels), with the same colours: a band of a still.
std::vector<std::uint8_t> adaptive_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                        const RgbPalette& palette, int threads, std::atomic<long>* rows_done = nullptr,
                                        AdaptiveCounts* counts = nullptr);

// The same passes over the deep path's samples: the picture is the deep
// path's of the whole sample grid (width n x height n). Its samples have no
// cycle check to leave them unsure: the colours alone pick the pixels that
// get every sample.
class DeepPicture;
std::vector<std::uint8_t> adaptive_deep_rows(const DeepPicture& picture, int width, int height, int n, int first_row,
                                             int count, const RgbPalette& palette, int threads,
                                             std::atomic<long>* rows_done = nullptr);

// The iterations adaptive_picture performs for pixel (x, y) of the same
// picture, its first sample's and, where the pixel gets every sample, the
// others' (judged from the 3 x 3 pixels about it): a patch of 5 x 5 first
// samples, for estimating a picture's work from a few of its pixels.
double adaptive_work_at(const ReelView& view, int width, int height, int n, int x, int y);
