/*
 * Predicts rendering cost by running the point kernel on a sparse grid of pixels and scaling the
 * count up to the whole picture. The second function picks a grid size from the number of
 * pictures, then has several threads call the first. Each call writes only its own slot of a
 * vector sized beforehand.
 */
#include "reel/work_estimate.h"

#include <algorithm>
#include <cmath>

#include "arith/extended.h"
#include "reel/picture.h"
#include "reel/shared_work.h"
#include "render/point_kernel.h"

double estimate_iterations(const ReelView& view, int width, int height, int grid_columns, int grid_rows) {
  // Also keeps the upper bounds of the clamps below at 1 or more, as std::clamp needs.
  if (width <= 0 || height <= 0) return 0;
  const int columns = std::clamp(grid_columns, 1, width), rows = std::clamp(grid_rows, 1, height);
  const PixelMapping map = pixel_mapping(view, width, height);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  double iterations = 0;
  for (int i = 0; i < rows; ++i) {
    // The middle pixel of each cell of the grid.
    const long r = (2L * i + 1) * height / (2L * rows);
    const Extended y = Extended{map.y_top} - Extended{static_cast<double>(r)} * map.y_step;
    for (int j = 0; j < columns; ++j) {
      // For width 100 and 32 columns, j = 0 gives pixel 1 and j = 31 gives 98.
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
  // 8000 pictures give shrink 0.5, so 16 x 12 points each.
  const int columns = static_cast<int>(std::lround(32 * shrink)), rows = static_cast<int>(std::lround(24 * shrink));
  share_out(static_cast<long>(numbers.size()), threads, [&](long i) {
    const auto at = static_cast<std::size_t>(i);
    work[at] = estimate_iterations(sequence_view(sequence, numbers[at]), width, height, columns, rows);
  });
  return work;
}
