/*
 * Estimates rendering cost in iterations by running the kernel on a few points of a picture and
 * scaling their sum to its full area. The sequence version does this for many pictures on several
 * threads, with a coarser grid for long runs, while estimate_picture_work() chooses between the
 * plain grid and patches of the adaptive pass. estimate_order() does no estimating: it lists
 * picture numbers so that even a short prefix is spread over the run.
 */
#include "reel/work_estimate.h"

#include <algorithm>
#include <cmath>

#include "arith/extended.h"
#include "kernel/point_kernel.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/adaptive.h"

double estimate_iterations(const ReelView& view, int width, int height, int grid_columns, int grid_rows) {
  if (width <= 0 || height <= 0) return 0;
  // No more grid lines than pixels, so that none is sampled twice, and at least one, so that the
  // scaling below never divides by zero.
  const int columns = std::clamp(grid_columns, 1, width), rows = std::clamp(grid_rows, 1, height);
  const PixelMapping map = pixel_mapping(view, width, height);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  double iterations = 0;
  for (int i = 0; i < rows; ++i) {
    // The middle pixel of each cell of the grid.
    const long r = (2L * i + 1) * height / (2L * rows);
    const Extended y = Extended{map.y_top} - Extended{static_cast<double>(r)} * map.y_step;
    for (int j = 0; j < columns; ++j) {
      // With width 100 and 4 columns this gives pixels 12, 37, 62 and 87.
      const long k = (2L * j + 1) * width / (2L * columns);
      const Extended x = Extended{map.x_left} + Extended{static_cast<double>(k)} * map.x_step;
      iterations += point_outcome(in, x, y).performed + 1.0;
    }
  }
  return iterations * (static_cast<double>(width) * height) / (static_cast<double>(columns) * rows);
}

std::vector<double> estimate_iterations(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                        int height, int threads) {
  std::vector<double> work(numbers.size());
  // 32 x 24 points a picture up to 2000 pictures, down to 8 x 6 for 32000 or more.
  const double shrink = std::clamp(std::sqrt(2000.0 / std::max<double>(1, numbers.size())), 0.25, 1.0);
  // For 8000 pictures shrink is sqrt(2000 / 8000) = 0.5, so the grid is 16 x 12.
  const int columns = static_cast<int>(std::lround(32 * shrink)), rows = static_cast<int>(std::lround(24 * shrink));
  share_out(static_cast<long>(numbers.size()), threads, [&](long i) {
    const auto at = static_cast<std::size_t>(i);
    work[at] = estimate_iterations(sequence_view(sequence, numbers[at]), width, height, columns, rows);
  });
  return work;
}

double estimate_picture_work(const ReelView& view, const PictureWork& how) {
  if (how.width <= 0 || how.height <= 0 || how.samples < 1) return 0;
  if (!how.adaptive || how.samples == 1) {
    // Without refinement every sample is iterated, so the cost is that of a plain picture samples
    // times as wide and as high.
    return estimate_iterations(view, how.width * how.samples, how.height * how.samples);
  }
  // Patches of the first pass, 16 x 12 of them: each tells its middle
  // pixel's iterations and whether it gets every sample.
  constexpr int COLUMNS = 16, ROWS = 12;
  const int columns = std::min(COLUMNS, how.width), rows = std::min(ROWS, how.height);
  double work = 0;
  for (int i = 0; i < rows; ++i) {
    const int y = static_cast<int>((2L * i + 1) * how.height / (2L * rows));
    for (int j = 0; j < columns; ++j) {
      const int x = static_cast<int>((2L * j + 1) * how.width / (2L * columns));
      work += adaptive_work_at(view, how.width, how.height, how.samples, x, y);
    }
  }
  return work * (static_cast<double>(how.width) * how.height) / (static_cast<double>(columns) * rows);
}

std::vector<long> estimate_order(long count, long most) {
  std::vector<long> order;
  if (count <= 0 || most <= 0) return order;
  order.push_back(0);
  if (count > 1 && most > 1) order.push_back(count - 1);
  // Gaps between pictures estimated, widest first.
  std::vector<std::pair<long, long>> gaps{{0, count - 1}};
  // The list grows while it is walked, which makes the halving breadth first: count 9 and most 5
  // give 0, 8, 4, 2, 6.
  for (std::size_t g = 0; g < gaps.size() && static_cast<long>(order.size()) < most; ++g) {
    const auto [a, b] = gaps[g];
    if (b - a < 2) continue;
    const long middle = a + (b - a) / 2;
    order.push_back(middle);
    gaps.emplace_back(a, middle);
    gaps.emplace_back(middle, b);
  }
  return order;
}
