#include "reel/smooth.h"

#include <algorithm>
#include <cmath>

#include "arith/elementary.h"
#include "kernel/iteration_limit.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/supersample.h"

namespace {

// log2(log 3): an escape time of k + 1 - LOG2_LOG_3 is a point whose |z_k| is
// exactly 3, which the explorer counts as escaped after k iterations.
constexpr double LOG2_LOG_3 = 0x1.15e09eaae36f7p-3;  // 0.13568...

}  // namespace

double smooth_escape_time(const PointInputs& in, Extended x, Extended y) {
  Extended zr = x + in.param_re;
  Extended zi = y + in.param_im;
  Extended sr = squared(zr);
  Extended si = squared(zi);
  const long limit = effective_limit(in.limit);
  const Extended bailout = SMOOTH_BAILOUT_SQUARED;
  // As the explorer's kernel: an orbit that comes back exactly to a value it
  // had never escapes (Brent's check, the state saved after 1, 2, 4 ... steps).
  Extended saved_r = zr, saved_i = zi;
  long since_saved = 0, save_after = 1;
  for (long n = 1; n < limit; ++n) {
    iterate_once<Extended>(zr, zi, sr, si, x, y);
    const Extended size = sr + si;
    // A quiet comparison (the software type's by argument lookup): a sum
    // that is not a number raises nothing.
    using std::isgreaterequal;
    if (isgreaterequal(size, bailout)) {
      // log |z_n| = log(|z_n|^2) / 2.
      const double log_size = to_double(extended_log(size) * Extended{0.5});
      return static_cast<double>(n) + 1.0 - std::log2(log_size);
    }
    if (!(size == size)) return -1;  // not a number: never escapes
    if (zr == saved_r && zi == saved_i) return -1;
    if (++since_saved == save_after) {
      saved_r = zr;
      saved_i = zi;
      since_saved = 0;
      save_after += save_after;
    }
  }
  return -1;
}

double smooth_index(double mu, long limit) {
  // k + 1 - LOG2_LOG_3 at |z_k| = 3: the explorer's k is mu - 1 + LOG2_LOG_3.
  const double k = mu - 1.0 + LOG2_LOG_3;
  const double index = std::fmod(static_cast<double>(limit) - k, 256.0);
  return index < 0 ? index + 256.0 : index;
}

void smooth_colour(const std::array<double, 768>& linear_map, double index, double rgb[3]) {
  const double whole = std::floor(index);
  const double part = index - whole;
  const int a = static_cast<int>(whole) & 255, b = (a + 1) & 255;
  for (int c = 0; c < 3; ++c) {
    rgb[c] = linear_map[a * 3u + c] * (1.0 - part) + linear_map[b * 3u + c] * part;
  }
}

std::vector<std::uint8_t> smooth_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                      const std::array<std::uint8_t, 768>& map, int threads,
                                      std::atomic<long>* rows_done) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t out_rows = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::uint8_t> rgb(w * out_rows * 3);
  if (w == 0 || out_rows == 0 || n < 1 || height <= 0) return rgb;
  const std::size_t sn = static_cast<std::size_t>(n);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  const long limit = effective_limit(view.limit);

  // The sample grid's coordinates, summed step by step as render_picture
  // sums them, from the top of the picture.
  const PixelMapping grid = pixel_mapping(view, width * n, height * n);
  std::vector<Extended> columns(w * sn), rows(out_rows * sn);
  columns[0] = grid.x_left;
  for (std::size_t k = 1; k < columns.size(); ++k) columns[k] = columns[k - 1] + grid.x_step;
  Extended y_sum = grid.y_top;
  for (long r = 0; r < static_cast<long>(first_row) * n; ++r) y_sum -= grid.y_step;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) y_sum -= grid.y_step;
    rows[r] = y_sum;
  }

  const std::array<double, 768> linear = linear_palette(map);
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
