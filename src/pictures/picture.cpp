#include "pictures/picture.h"

#include <algorithm>
#include <cmath>

#include "arith/elementary.h"
#include "arith/extended.h"
#include "kernel/iteration_limit.h"
#include "kernel/point_batch.h"
#include "kernel/point_kernel.h"
#include "kernel/shared_work.h"

namespace {

// Below this many pixels of difference a rectangle counts as having the
// image's shape already: widening it would change nothing visible, and the
// still then shows the entry's corners exactly.
constexpr Extended SHAPE_TOLERANCE_PIXELS = 1e-3;

// The sign an extent takes when it is widened: its own, or, for a zero
// extent, that of the other axis.
double signed_extent(Extended magnitude, double own, double other) {
  const bool negative = own != 0.0 ? std::signbit(own) : std::signbit(other);
  return to_double(negative ? -magnitude : magnitude);
}

// An extent at s of the way from a to b: geometric where both are non-zero
// (keeping a's orientation; a change of orientation between keyframes shows as
// a cut at the next keyframe), linear where either is zero.
Extended interpolate_extent(double a, double b, Extended s, bool& geometric) {
  geometric = a != 0.0 && b != 0.0;
  if (!geometric) return Extended{a} + (Extended{b} - a) * s;
  const Extended magnitude =
      extended_exp((1 - s) * extended_log(ext::fabs(Extended{a})) + s * extended_log(ext::fabs(Extended{b})));
  return std::signbit(a) ? -magnitude : magnitude;
}

Extended extended_limit(std::uint16_t limit) { return Extended{static_cast<double>(effective_limit(limit))}; }

}  // namespace

ReelView fit_view(const ReelView& view, int width, int height) {
  ReelView fitted = view;
  const Extended w = width, h = height;
  const Extended aw = ext::fabs(Extended{view.half_width});
  const Extended ah = ext::fabs(Extended{view.half_height});
  const Extended need_h = aw * h / w;  // the half height the width asks for
  if (ah < need_h) {
    if ((need_h - ah) * h / need_h >= SHAPE_TOLERANCE_PIXELS) {
      fitted.half_height = signed_extent(need_h, view.half_height, view.half_width);
    }
    return fitted;
  }
  const Extended need_w = ah * w / h;
  if (need_w > aw && (need_w - aw) * w / need_w >= SHAPE_TOLERANCE_PIXELS) {
    fitted.half_width = signed_extent(need_w, view.half_width, view.half_height);
  }
  return fitted;
}

ReelView interpolate_views(const ReelView& a, const ReelView& b, double s) {
  if (s <= 0.0) return a;
  if (s >= 1.0) return b;
  const Extended t = s;
  ReelView view{};

  bool width_geometric = false, height_geometric = false;
  view.half_width = to_double(interpolate_extent(a.half_width, b.half_width, t, width_geometric));
  view.half_height = to_double(interpolate_extent(a.half_height, b.half_height, t, height_geometric));

  // Zoom ratio of the whole step; the centre moves by the same fraction u of
  // its way as the extent changes by, u = (r^s - 1) / (r - 1). Centre and
  // extent are then both affine in u, so one point of the plane keeps its
  // place on the screen: the motion is a steady zoom about it.
  Extended log_ratio = 0;
  int axes = 0;
  if (width_geometric) log_ratio += extended_log(ext::fabs(Extended{b.half_width} / a.half_width)), ++axes;
  if (height_geometric) log_ratio += extended_log(ext::fabs(Extended{b.half_height} / a.half_height)), ++axes;
  if (axes > 0) log_ratio /= axes;
  Extended u = t;
  if (ext::fabs(log_ratio) > Extended{1e-12}) u = extended_expm1(t * log_ratio) / extended_expm1(log_ratio);
  view.center_x = to_double(Extended{a.center_x} + (Extended{b.center_x} - a.center_x) * u);
  view.center_y = to_double(Extended{a.center_y} + (Extended{b.center_y} - a.center_y) * u);

  const Extended limit = extended_round(
      extended_exp((1 - t) * extended_log(extended_limit(a.limit)) + t * extended_log(extended_limit(b.limit))));
  // Whole already: truncation keeps it.
  view.limit = limit_count(ext::truncate(ext::fmin(ext::fmax(limit, Extended{1.0}), Extended{65536.0})));

  view.param_re = to_double(Extended{a.param_re} + (Extended{b.param_re} - a.param_re) * t);
  view.param_im = to_double(Extended{a.param_im} + (Extended{b.param_im} - a.param_im) * t);
  return view;
}

PixelMapping pixel_mapping(const ReelView& view, int width, int height) {
  return PixelMapping{
      to_double(Extended{view.center_x} - view.half_width),
      to_double(Extended{view.half_width} * 2.0 / width),
      to_double(Extended{view.center_y} + view.half_height),
      to_double(Extended{view.half_height} * 2.0 / height),
  };
}

SampleGrid sample_grid(const ReelView& view, int width, int height, long first_row, std::size_t count) {
  SampleGrid grid{pixel_mapping(view, width, height), {}, {}};
  grid.columns.resize(static_cast<std::size_t>(std::max(width, 0)));
  grid.rows.resize(count);
  if (!grid.columns.empty()) grid.columns[0] = grid.map.x_left;
  for (std::size_t k = 1; k < grid.columns.size(); ++k) grid.columns[k] = grid.columns[k - 1] + grid.map.x_step;
  Extended y_sum = grid.map.y_top;
  for (long r = 0; r < first_row; ++r) y_sum -= grid.map.y_step;
  for (std::size_t r = 0; r < count; ++r) {
    if (r > 0) y_sum -= grid.map.y_step;
    grid.rows[r] = y_sum;
  }
  return grid;
}

bool view_is_finite(const ReelView& view, int width, int height) {
  const PixelMapping map = pixel_mapping(view, width, height);
  const double numbers[] = {
      view.center_x, view.center_y, view.half_width, view.half_height, map.x_left, map.x_step, map.y_top, map.y_step,
      // The far edges, as the last column and row reach them.
      to_double(Extended{view.center_x} + view.half_width), to_double(Extended{view.center_y} - view.half_height)};
  return std::all_of(std::begin(numbers), std::end(numbers), [](double x) { return std::isfinite(x); });
}

PictureRows::PictureRows(const ReelView& view, int width, int height)
    : width_(width), in_{view.param_re, view.param_im, view.limit}, colour_turn_(view.colour_turn) {
  if (width <= 0 || height <= 0) return;
  const PixelMapping map = pixel_mapping(view, width, height);
  y_step_ = map.y_step;
  next_y_ = map.y_top;
  // The explorer's own coordinates: the step added once per column and taken
  // once per row, in the extended format. At depth the sums differ from
  // x_left + k * x_step by more than a step.
  columns_.resize(static_cast<std::size_t>(width));
  columns_[0] = map.x_left;
  for (int k = 1; k < width; ++k) columns_[k] = columns_[k - 1] + map.x_step;
}

void PictureRows::render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) {
  if (width_ <= 0 || count <= 0) return;
  // The row coordinates of the band, each the one above it less a step,
  // from row 0 onwards: a band far down the picture sums its way there.
  for (; next_row_ < first; ++next_row_) next_y_ -= y_step_;
  rows_.resize(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    if (r > 0) next_y_ -= y_step_;
    rows_[static_cast<std::size_t>(r)] = next_y_;
  }
  // The row after the band, for the next band.
  next_y_ -= y_step_;
  next_row_ = first + count;

  // Row by row over the threads; a row's points go through the batch kernel
  // in runs.
  share_out(count, threads, [&](long r) {
    constexpr int RUN = 256;
    BatchPoint points[RUN];
    PointOutcome outcomes[RUN];
    const Extended y = rows_[static_cast<std::size_t>(r)];
    std::uint8_t* row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
    for (int first_column = 0; first_column < width_; first_column += RUN) {
      const int n = std::min(RUN, width_ - first_column);
      for (int k = 0; k < n; ++k) set_point(points[k], columns_[static_cast<std::size_t>(first_column + k)], y);
      point_outcomes(in_, {points, static_cast<std::size_t>(n)}, {outcomes, static_cast<std::size_t>(n)});
      for (int k = 0; k < n; ++k) row[first_column + k] = view_colour(outcomes[k], colour_turn_);
    }
    if (rows_done) rows_done->fetch_add(1, std::memory_order_relaxed);
  });
}

std::vector<std::uint8_t> render_picture(const ReelView& view, int width, int height, int threads,
                                         std::atomic<long>* rows_done) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(width, 0)) *
                                    static_cast<std::size_t>(std::max(height, 0)));
  if (width <= 0 || height <= 0) return picture;
  PictureRows rows(view, width, height);
  rows.render(0, height, threads, rows_done, picture.data());
  return picture;
}
