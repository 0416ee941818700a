#include "reel/adaptive.h"

#include <algorithm>

#include "arith/extended.h"
#include "deep/deep_picture.h"
#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/supersample.h"

namespace {

constexpr int RUN = 256;  // points per call of the batch kernel
// Pixels that get every sample, per piece of work shared out over the
// threads: the refined pixels of a frame gather along its edges, so whole
// rows would leave the threads that drew the quiet rows idle at the end.
constexpr std::size_t PIXELS_PER_PIECE = 48;

// A sample of the grid n times the picture's width and height.
struct SamplePoint {
  int column, row;
};

// Runs the kernel over points, RUN at a time, storing each outcome.
template <typename Store>
void outcomes_of(const PointInputs& in, const std::vector<BatchPoint>& points, Store&& store) {
  PointOutcome outcomes[RUN];
  for (std::size_t first = 0; first < points.size(); first += RUN) {
    const std::size_t count = std::min<std::size_t>(RUN, points.size() - first);
    point_outcomes(in, {points.data() + first, count}, {outcomes, count});
    for (std::size_t k = 0; k < count; ++k) store(first + k, outcomes[k]);
  }
}

}  // namespace

bool sample_is_unsure(const PointOutcome& outcome, std::uint16_t limit) {
  return outcome.counter == 0 && outcome.performed == static_cast<std::uint16_t>(limit - 1);
}

std::vector<std::uint8_t> adaptive_picture(const ReelView& view, int width, int height, int n,
                                           const RgbPalette& palette, int threads, std::atomic<long>* rows_done,
                                           AdaptiveCounts* counts) {
  return adaptive_rows(view, width, height, n, 0, height, palette, threads, rows_done, counts);
}

namespace {

// The passes of adaptive_rows for any source of samples: first_pass(y,
// colours, unsure) gives the middle samples of pixel row y (width of them)
// and whether each leaves its pixel unsure; samples(points, colours) the
// colours of sample points (sample column, sample row) of the grid n times
// the picture's width and height.
template <typename FirstPass, typename Samples>
std::vector<std::uint8_t> adaptive_band(int width, int height, int n, int first_row, int count,
                                        const RgbPalette& palette, int threads, std::atomic<long>* rows_done,
                                        AdaptiveCounts* counts, FirstPass&& first_pass, Samples&& samples) {
  const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
  const std::size_t out_rows = static_cast<std::size_t>(std::max(count, 0));
  std::vector<std::uint8_t> rgb(w * out_rows * 3);
  if (w == 0 || out_rows == 0 || n < 1 || height <= 0) return rgb;
  const std::size_t sn = static_cast<std::size_t>(n);

  // The pixel rows looked at: the band and two rows either side of it, for
  // the neighbours' neighbours; row y here is pixel row top + y.
  const int top = std::max(first_row - 2, 0);
  const int bottom = std::min(first_row + count + 2, height);
  const std::size_t h = static_cast<std::size_t>(bottom - top);
  const std::size_t band_first = static_cast<std::size_t>(first_row - top);

  // The first pass: the sample nearest each pixel's middle, one of the
  // pixel's own n x n samples (the same point, to the bit), so a pixel that
  // gets every sample reuses it.
  const std::size_t middle = sn / 2;
  std::vector<std::uint8_t> first(w * h);
  std::vector<std::uint8_t> edge(w * h, 0);
  share_out(static_cast<long>(h), threads, [&](long r) {
    first_pass(top + static_cast<int>(r), first.data() + static_cast<std::size_t>(r) * w,
               edge.data() + static_cast<std::size_t>(r) * w);
  });
  if (rows_done) rows_done->fetch_add(static_cast<long>(out_rows), std::memory_order_relaxed);

  // Pixels at an edge: those whose colour differs from a neighbour's, and
  // those whose sample ran to the limit without settling into a cycle. Such
  // a sample lies close to the set's boundary, where filaments thinner than
  // a pixel pass between samples of one colour (inside the set, all black).
  // The samples go to the edge pixels and to their neighbours.
  std::vector<std::uint8_t> differs(w * h, 0);
  share_out(static_cast<long>(h), threads, [&](long r) {
    const std::size_t y = static_cast<std::size_t>(r);
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t c = first[y * w + x];
      bool d = edge[y * w + x] != 0;
      for (std::size_t yy = y > 0 ? y - 1 : y; yy <= std::min(y + 1, h - 1) && !d; ++yy) {
        for (std::size_t xx = x > 0 ? x - 1 : x; xx <= std::min(x + 1, w - 1); ++xx) {
          if (first[yy * w + xx] != c) d = true;
        }
      }
      differs[y * w + x] = d;
    }
  });

  // The pixels of each band row that get every sample, in order; the others
  // take their one sample's colour.
  std::vector<std::vector<std::size_t>> refined_in(out_rows);  // y * w + x, y counted from top
  share_out(static_cast<long>(out_rows), threads, [&](long r) {
    const std::size_t y = static_cast<std::size_t>(r) + band_first;
    for (std::size_t x = 0; x < w; ++x) {
      bool near_edge = false;
      for (std::size_t yy = y > 0 ? y - 1 : y; yy <= std::min(y + 1, h - 1) && !near_edge; ++yy) {
        for (std::size_t xx = x > 0 ? x - 1 : x; xx <= std::min(x + 1, w - 1); ++xx) {
          if (differs[yy * w + xx]) near_edge = true;
        }
      }
      if (near_edge && n > 1) {
        refined_in[static_cast<std::size_t>(r)].push_back(y * w + x);
      } else {
        const std::uint8_t* colour = &palette[first[y * w + x] * 3u];
        std::copy(colour, colour + 3, rgb.data() + (static_cast<std::size_t>(r) * w + x) * 3);
      }
    }
  });
  std::vector<std::size_t> refined;
  for (const auto& row : refined_in) refined.insert(refined.end(), row.begin(), row.end());
  if (counts) {
    *counts = {};
    for (std::size_t i = band_first * w; i < (band_first + out_rows) * w; ++i) {
      counts->edge += differs[i];
      counts->unsure += edge[i];
    }
    counts->refined = static_cast<long>(refined.size());
  }

  const LinearPalette linear = linear_palette(palette);
  const double share = 1.0 / (static_cast<double>(n) * n);
  const long pieces = static_cast<long>((refined.size() + PIXELS_PER_PIECE - 1) / PIXELS_PER_PIECE);
  const long later_rows = static_cast<long>(out_rows) * (n - 1);  // the progress the pieces make
  share_out(pieces, threads, [&](long piece) {
    const std::size_t from = static_cast<std::size_t>(piece) * PIXELS_PER_PIECE;
    const std::size_t to = std::min(refined.size(), from + PIXELS_PER_PIECE);
    // Every sample of the piece's pixels but the middle one, which the first
    // pass has.
    std::vector<SamplePoint> points;
    points.reserve((to - from) * (sn * sn - 1));
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t y = refined[i] / w + static_cast<std::size_t>(top), x = refined[i] % w;
      for (std::size_t sr = 0; sr < sn; ++sr) {
        for (std::size_t sk = 0; sk < sn; ++sk) {
          if (sr == middle && sk == middle) continue;
          points.push_back(SamplePoint{static_cast<int>(x * sn + sk), static_cast<int>(y * sn + sr)});
        }
      }
    }
    std::vector<std::uint8_t> colours(points.size());
    samples(points, colours);
    // Summed in the order average_samples sums them: sample rows, then the
    // samples of each row from the left.
    std::size_t next = 0;
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t y = refined[i] / w, x = refined[i] % w;
      double sum[3] = {0.0, 0.0, 0.0};
      for (std::size_t sr = 0; sr < sn; ++sr) {
        for (std::size_t sk = 0; sk < sn; ++sk) {
          const std::uint8_t colour = sr == middle && sk == middle ? first[y * w + x] : colours[next++];
          const double* c = &linear[colour * 3u];
          sum[0] += c[0];
          sum[1] += c[1];
          sum[2] += c[2];
        }
      }
      std::uint8_t* out = rgb.data() + ((y - band_first) * w + x) * 3;
      for (int c = 0; c < 3; ++c) out[c] = linear_to_srgb_8bit(sum[c] * share);
    }
    if (rows_done) {
      rows_done->fetch_add(later_rows * (piece + 1) / pieces - later_rows * piece / pieces, std::memory_order_relaxed);
    }
  });
  if (rows_done && pieces == 0) rows_done->fetch_add(later_rows, std::memory_order_relaxed);
  return rgb;
}

}  // namespace

std::vector<std::uint8_t> adaptive_rows(const ReelView& view, int width, int height, int n, int first_row, int count,
                                        const RgbPalette& palette, int threads, std::atomic<long>* rows_done,
                                        AdaptiveCounts* counts) {
  if (width <= 0 || count <= 0 || n < 1 || height <= 0) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(width, 0)) *
                                     static_cast<std::size_t>(std::max(count, 0)) * 3);
  }
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t sn = static_cast<std::size_t>(n);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  const int top = std::max(first_row - 2, 0);
  const int bottom = std::min(first_row + count + 2, height);
  const std::size_t h = static_cast<std::size_t>(bottom - top);

  // The sample grid's coordinates; rows from pixel row top on.
  const SampleGrid grid = sample_grid(view, width * n, height * n, static_cast<long>(top) * n, h * sn);
  const std::vector<Extended>& columns = grid.columns;
  const std::vector<Extended>& rows = grid.rows;
  const std::size_t middle = sn / 2;
  const auto first_pass = [&](int y, std::uint8_t* colours, std::uint8_t* unsure) {
    std::vector<BatchPoint> points(w);
    const Extended sy = rows[static_cast<std::size_t>(y - top) * sn + middle];
    for (std::size_t k = 0; k < w; ++k) set_point(points[k], columns[k * sn + middle], sy);
    outcomes_of(in, points, [&](std::size_t k, const PointOutcome& outcome) {
      colours[k] = view_colour(outcome, view.colour_turn);
      unsure[k] = sample_is_unsure(outcome, view.limit);
    });
  };
  const auto samples = [&](const std::vector<SamplePoint>& at, std::vector<std::uint8_t>& colours) {
    std::vector<BatchPoint> points(at.size());
    for (std::size_t p = 0; p < at.size(); ++p) {
      set_point(points[p], columns[static_cast<std::size_t>(at[p].column)],
                rows[static_cast<std::size_t>(at[p].row - top * n)]);
    }
    outcomes_of(in, points, [&](std::size_t p, const PointOutcome& outcome) {
      colours[p] = view_colour(outcome, view.colour_turn);
    });
  };
  return adaptive_band(width, height, n, first_row, count, palette, threads, rows_done, counts, first_pass, samples);
}

std::vector<std::uint8_t> adaptive_deep_rows(const DeepPicture& picture, int width, int height, int n, int first_row,
                                             int count, const RgbPalette& palette, int threads,
                                             std::atomic<long>* rows_done) {
  const int middle = n / 2;
  // The deep path has no cycle check: an inside sample says nothing of
  // the boundary's being near, and its pixel is judged by the colours.
  const auto first_pass = [&](int y, std::uint8_t* colours, std::uint8_t* unsure) {
    for (int k = 0; k < width; ++k) {
      colours[k] = picture.colour_at(k * n + middle, y * n + middle);
      unsure[k] = 0;
    }
  };
  const auto samples = [&](const std::vector<SamplePoint>& at, std::vector<std::uint8_t>& colours) {
    for (std::size_t p = 0; p < at.size(); ++p) colours[p] = picture.colour_at(at[p].column, at[p].row);
  };
  return adaptive_band(width, height, n, first_row, count, palette, threads, rows_done, nullptr, first_pass, samples);
}

double adaptive_work_at(const ReelView& view, int width, int height, int n, int x, int y) {
  if (width <= 0 || height <= 0 || n < 1) return 0;
  const PixelMapping map = pixel_mapping(view, width * n, height * n);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  // The first pass's samples of the 5 x 5 pixels about (x, y), clipped to
  // the picture; near enough to the pass's own points for an estimate.
  PointOutcome patch[5][5];
  bool inside[5][5];
  const int middle = n / 2;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int py = y + i - 2, px = x + j - 2;
      inside[i][j] = py >= 0 && py < height && px >= 0 && px < width;
      if (!inside[i][j]) continue;
      const Extended sx = Extended{map.x_left} + Extended{static_cast<double>(px * n + middle)} * map.x_step;
      const Extended sy = Extended{map.y_top} - Extended{static_cast<double>(py * n + middle)} * map.y_step;
      patch[i][j] = point_outcome(in, sx, sy);
    }
  }
  // The pass's edge test on the 3 x 3 pixels about (x, y).
  const auto at_edge = [&](int i, int j) {
    if (sample_is_unsure(patch[i][j], view.limit)) return true;
    for (int a = i - 1; a <= i + 1; ++a) {
      for (int b = j - 1; b <= j + 1; ++b) {
        if (inside[a][b] && patch[a][b].colour() != patch[i][j].colour()) return true;
      }
    }
    return false;
  };
  bool refined = false;
  double near = 0;  // the iterations of the 3 x 3, standing for the samples
  int counted = 0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (!inside[i][j]) continue;
      refined = refined || at_edge(i, j);
      near += patch[i][j].performed + 1.0;
      ++counted;
    }
  }
  const double own = patch[2][2].performed + 1.0;
  if (!refined || n == 1) return own;
  return own + (static_cast<double>(n) * n - 1) * near / counted;
}
