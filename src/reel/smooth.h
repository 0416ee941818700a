// Smooth colours: each point coloured by its continuous escape time rather
// than its whole count of iterations, so that the exterior shows no contour
// bands and a zoom's colours flow from frame to frame.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "arith/extended.h"
#include "formats/reel_view.h"
#include "formats/rgb_palette.h"
#include "kernel/point_kernel.h"
#include "pictures/escape_time.h"
#include "reel/supersample.h"

// The fractional colour index of an escape time mu at the limit N: the
// explorer's index N - k for the k iterations after which |z|^2 first
// reaches 9, made continuous (mu less the iterations from |z| = 3 to the
// smooth pass's bailout), modulo 256.
double smooth_index(double mu, long limit);

// The explorer's count k made continuous from an escape time mu (mu less
// the iterations from |z| = 3 to the smooth pass's bailout), and the
// fractional colour index of such a count at the limit N: N - k modulo 256.
double smooth_count(double mu);
double count_index(double count, long limit);

// The colour of a fractional index in linear light: the map's neighbouring
// entries mixed in proportion (entry 255 runs on into entry 0).
void smooth_colour(const LinearPalette& linear_map, double index, double rgb[3]);

// RGB bytes of pixel rows first_row .. first_row + count - 1 of a picture of
// width x height pixels of the view in smooth colours through `map`, each
// pixel the average in linear light of its n x n samples (the sample grid
// render_picture gives at n times the size). rows_done, when given, counts n
// sample rows for each pixel row finished.
std::vector<std::uint8_t> smooth_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                      const RgbPalette& map, int threads, std::atomic<long>* rows_done = nullptr);
