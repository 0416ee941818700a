#include "reel/adaptive.h"

#include <algorithm>

#include "arith/extended.h"
#include "reel/picture.h"
#include "reel/shared_work.h"
#include "reel/supersample.h"
#include "render/point_batch.h"
#include "render/point_kernel.h"

namespace {

constexpr int RUN = 256;  // points per call of the batch kernel

// Runs the kernel over points, RUN at a time, storing each colour.
template <typename Store>
void colours_of(const PointInputs& in, std::vector<BatchPoint>& points, Store&& store) {
  PointOutcome outcomes[RUN];
  for (std::size_t first = 0; first < points.size(); first += RUN) {
    const std::size_t count = std::min<std::size_t>(RUN, points.size() - first);
    point_outcomes(in, {points.data() + first, count}, {outcomes, count});
    for (std::size_t k = 0; k < count; ++k) store(first + k, outcomes[k].colour());
  }
}

}  // namespace

std::vector<std::uint8_t> adaptive_picture(const ReelView& view, int width, int height, int n,
                                           const std::array<std::uint8_t, 768>& palette, int threads,
                                           std::atomic<long>* rows_done) {
  return adaptive_rows(view, width, height, n, 0, height, palette, threads, rows_done);
}

std::vector<std::uint8_t> adaptive_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                        const std::array<std::uint8_t, 768>& palette, int threads,
                                        std::atomic<long>* rows_done) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t out_rows = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::uint8_t> rgb(w * out_rows * 3);
  if (w == 0 || out_rows == 0 || n < 1 || height <= 0) return rgb;
  const std::size_t sn = static_cast<std::size_t>(n);
  const PointInputs in{view.param_re, view.param_im, view.limit};

  // The pixel rows looked at: the band and two rows either side of it, for
  // the neighbours' neighbours; row y here is pixel row top + y.
  const int top = std::max(first_row - 2, 0);
  const int bottom = std::min(first_row + count + 2, height);
  const std::size_t h = static_cast<std::size_t>(bottom - top);
  const std::size_t band_first = static_cast<std::size_t>(first_row - top);

  // The sample grid's coordinates, summed step by step as render_picture
  // sums them, from the top of the picture.
  const PixelMapping map = pixel_mapping(view, width * n, height * n);
  std::vector<Extended> columns(w * sn), rows(h * sn);
  columns[0] = map.x_left;
  for (std::size_t k = 1; k < columns.size(); ++k) columns[k] = columns[k - 1] + map.x_step;
  Extended y_sum = map.y_top;
  for (long r = 0; r < static_cast<long>(top) * n; ++r) y_sum -= map.y_step;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) y_sum -= map.y_step;
    rows[r] = y_sum;
  }

  // The first pass: the sample nearest each pixel's middle.
  const std::size_t middle = sn / 2;
  std::vector<std::uint8_t> first(w * h);
  share_out(static_cast<long>(h), threads, [&](long r) {
    std::vector<BatchPoint> points(w);
    const Extended y = rows[static_cast<std::size_t>(r) * sn + middle];
    for (std::size_t k = 0; k < w; ++k) set_point(points[k], columns[k * sn + middle], y);
    std::uint8_t* row = first.data() + static_cast<std::size_t>(r) * w;
    colours_of(in, points, [&](std::size_t k, std::uint8_t colour) { row[k] = colour; });
  });

  // Pixels at a change of colour: those whose colour differs from a
  // neighbour's. The samples go to them and to their neighbours, so that a
  // filament thinner than a pixel next to a change is caught.
  std::vector<std::uint8_t> edge(w * h, 0);
  share_out(static_cast<long>(h), threads, [&](long r) {
    const std::size_t y = static_cast<std::size_t>(r);
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t c = first[y * w + x];
      bool differs = false;
      for (std::size_t yy = y > 0 ? y - 1 : y; yy <= std::min(y + 1, h - 1) && !differs; ++yy) {
        for (std::size_t xx = x > 0 ? x - 1 : x; xx <= std::min(x + 1, w - 1); ++xx) {
          if (first[yy * w + xx] != c) differs = true;
        }
      }
      edge[y * w + x] = differs;
    }
  });

  const std::array<double, 768> linear = linear_palette(palette);
  const double share = 1.0 / (static_cast<double>(n) * n);
  share_out(static_cast<long>(out_rows), threads, [&](long r) {
    const std::size_t y = static_cast<std::size_t>(r) + band_first;
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(r) * w * 3;
    // The pixels of this row that get every sample.
    std::vector<std::size_t> refined;
    for (std::size_t x = 0; x < w; ++x) {
      bool near_edge = false;
      for (std::size_t yy = y > 0 ? y - 1 : y; yy <= std::min(y + 1, h - 1) && !near_edge; ++yy) {
        for (std::size_t xx = x > 0 ? x - 1 : x; xx <= std::min(x + 1, w - 1); ++xx) {
          if (edge[yy * w + xx]) near_edge = true;
        }
      }
      if (near_edge && n > 1) {
        refined.push_back(x);
      } else {
        const std::uint8_t* colour = &palette[first[y * w + x] * 3u];
        std::copy(colour, colour + 3, out + x * 3);
      }
    }
    if (!refined.empty()) {
      // Summed in the order average_samples sums them: sample rows, then the
      // samples of each row from the left.
      std::vector<double> sums(refined.size() * 3, 0.0);
      std::vector<BatchPoint> points(refined.size() * sn);
      for (std::size_t sr = 0; sr < sn; ++sr) {
        const Extended sy = rows[y * sn + sr];
        for (std::size_t i = 0; i < refined.size(); ++i) {
          for (std::size_t sk = 0; sk < sn; ++sk) set_point(points[i * sn + sk], columns[refined[i] * sn + sk], sy);
        }
        colours_of(in, points, [&](std::size_t p, std::uint8_t colour) {
          double* sum = &sums[(p / sn) * 3];
          const double* c = &linear[colour * 3u];
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
        });
      }
      for (std::size_t i = 0; i < refined.size(); ++i) {
        for (int c = 0; c < 3; ++c) out[refined[i] * 3 + c] = linear_to_srgb_8bit(sums[i * 3 + c] * share);
      }
    }
    if (rows_done) rows_done->fetch_add(n, std::memory_order_relaxed);
  });
  return rgb;
}
