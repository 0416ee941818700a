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
#include "kernel/point_kernel.h"

// |z|^2 at which the smooth pass stops a point: |z| = 2^8, where the
// continuous escape time no longer depends on the bailout to within a few
// thousandths of an iteration.
inline constexpr double SMOOTH_BAILOUT_SQUARED = 65536.0;

// The continuous escape time of the point (X, Y) with the view's
// perturbation and limit, mu = n + 1 - log2(log |z_n|), for the first n at
// which |z_n|^2 reaches SMOOTH_BAILOUT_SQUARED; negative when the point does
// not get there within the limit's iterations (inside, colour 0). Ends
// exactly repeating orbits early, as the explorer's kernel does.
double smooth_escape_time(const PointInputs& in, Extended x, Extended y);

// The fractional colour index of an escape time mu at the limit N: the
// explorer's index N - k for the k iterations after which |z|^2 first
// reaches 9, made continuous (mu less the iterations from |z| = 3 to the
// smooth pass's bailout), modulo 256.
double smooth_index(double mu, long limit);

// The colour of a fractional index in linear light: the map's neighbouring
// entries mixed in proportion (entry 255 runs on into entry 0).
void smooth_colour(const std::array<double, 768>& linear_map, double index, double rgb[3]);

// RGB bytes of pixel rows first_row .. first_row + count - 1 of a picture of
// width x height pixels of the view in smooth colours through `map`, each
// pixel the average in linear light of its n x n samples (the sample grid
// render_picture gives at n times the size). rows_done, when given, counts n
// sample rows for each pixel row finished.
std::vector<std::uint8_t> smooth_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                      const std::array<std::uint8_t, 768>& map, int threads,
                                      std::atomic<long>* rows_done = nullptr);
