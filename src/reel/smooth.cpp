#include "reel/smooth.h"

#include <algorithm>
#include <cmath>

#include "kernel/iteration_limit.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/supersample.h"

namespace {

// log2(log 3): an escape time of k + 1 - LOG2_LOG_3 is a point whose |z_k| is
// exactly 3, which the explorer counts as escaped after k iterations.
constexpr double LOG2_LOG_3 = 0x1.15e09eaae36f3p-3;  // 0.13568...

}  // namespace

double smooth_count(double mu) {
  // k + 1 - LOG2_LOG_3 at |z_k| = 3: the explorer's k is mu - 1 + LOG2_LOG_3.
  return mu - 1.0 + LOG2_LOG_3;
}

double count_index(double count, long limit) {
  const double index = std::fmod(static_cast<double>(limit) - count, 256.0);
  return index < 0 ? index + 256.0 : index;
}

double smooth_index(double mu, long limit) { return count_index(smooth_count(mu), limit); }

void smooth_colour(const LinearPalette& linear_map, double index, double rgb[3]) {
  const double whole = std::floor(index);
  const double part = index - whole;
  const int a = static_cast<int>(whole) & 255, b = (a + 1) & 255;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = linear_map[a * 3u + c] * (1.0 - part) + linear_map[b * 3u + c] * part;
  }
}

std::vector<std::uint8_t> smooth_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                      const RgbPalette& map, int threads, std::atomic<long>* rows_done) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t out_rows = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::uint8_t> rgb(w * out_rows * 3);
  if (w == 0 || out_rows == 0 || n < 1 || height <= 0) return rgb;
  const std::size_t sn = static_cast<std::size_t>(n);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  // The view's colour turn keeps a frame's colours in the first key's
  // palette, as it does for the whole counts' colours.
  const long limit = effective_limit(view.limit) + view.colour_turn;

  // The sample grid's coordinates; rows from the band's first on.
  const SampleGrid grid = sample_grid(view, width * n, height * n, static_cast<long>(first_row) * n, out_rows * sn);
  const std::vector<Extended>& columns = grid.columns;
  const std::vector<Extended>& rows = grid.rows;

  const LinearPalette linear = linear_palette(map);
  const double share = 1.0 / (static_cast<double>(n) * n);
  share_out(static_cast<long>(out_rows), threads, [&](long r) {
    std::vector<double> sums(w * 3, 0.0);
    for (std::size_t sr = 0; sr < sn; ++sr) {
      const Extended y = rows[static_cast<std::size_t>(r) * sn + sr];
      for (std::size_t k = 0; k < w; ++k) {
        for (std::size_t sk = 0; sk < sn; ++sk) {
          const double mu = smooth_escape_time(in, columns[k * sn + sk], y);
          double colour[3] = {linear[0], linear[1], linear[2]};  // inside: entry 0
          if (mu >= 0) smooth_colour(linear, smooth_index(mu, limit), colour);
          for (int c = 0; c < 3; ++c) sums[k * 3 + c] += colour[c];
        }
      }
    }
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(r) * w * 3;
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = linear_to_srgb_8bit(sums[i] * share);
    if (rows_done) rows_done->fetch_add(n, std::memory_order_relaxed);
  });
  return rgb;
}
