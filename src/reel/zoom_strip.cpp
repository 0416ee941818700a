#include "reel/zoom_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <tuple>

#include "arith/elementary.h"
#include "kernel/iteration_limit.h"
#include "kernel/point_batch.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/srgb_table.h"
#include "reel/supersample.h"

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Where a frame's samples lie about F: sample (i, j) of its n-times grid is
// the plane's point F + ((i - fx) sx, -(j - fy) sy), as the direct picture
// puts it (x_left + i sx, y_top - j sy).
struct FrameGeometry {
  double sx = 0, sy = 0;  // signed steps between samples, as pixel_mapping gives them at n times the size
  double fx = 0, fy = 0;  // F in sample units from the top-left sample
  double reach = 0;       // the farthest corner of the sample grid from F, in the plane
  double inner = 0;       // the inner disc's radius, in the plane
  long first_row = 0, last_row = 0;
};

FrameGeometry frame_geometry(const ReelView& view, int width, int height, int n, Extended fixed_x, Extended fixed_y,
                             double inner_share, double ring_step) {
  const int wide = width * n, high = height * n;
  const PixelMapping map = pixel_mapping(view, wide, high);
  FrameGeometry g;
  g.sx = map.x_step;
  g.sy = map.y_step;
  g.fx = to_double((fixed_x - map.x_left) / map.x_step);
  g.fy = to_double((Extended{map.y_top} - fixed_y) / map.y_step);
  for (const double i : {0.0, static_cast<double>(wide)}) {
    for (const double j : {0.0, static_cast<double>(high)}) {
      g.reach = std::max(g.reach, std::hypot((i - g.fx) * g.sx, (j - g.fy) * g.sy));
    }
  }
  g.inner = g.reach * inner_share;
  if (ring_step > 0) {
    // A ring below the innermost one a sample outside the disc lies on.
    g.first_row = static_cast<long>(std::floor(std::log(g.inner) / ring_step)) - 1;
    g.last_row = static_cast<long>(std::floor(std::log(g.reach) / ring_step)) + 1;
  }
  return g;
}

// The disc about F that a frame draws directly: its radius against the
// frames' reach. More frames share the strip's rows as the disc shrinks,
// but each frame computes the disc afresh; the square root of the number of
// frames balances the two (the rows cost about ln(1 / share) frames' worth
// of new rings, the discs share^2 of a frame each).
double inner_share_for(std::size_t frames) {
  return 1.0 / std::clamp(std::sqrt(static_cast<double>(frames)), 4.0, 64.0);
}

long chunk_of(long row) {
  return row >= 0 ? row / STRIP_CHUNK_ROWS : -((-row + STRIP_CHUNK_ROWS - 1) / STRIP_CHUNK_ROWS);
}

bool same_sign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

// How far from F a frame's sample grid reaches along the direction `angle`
// of the plane (0 when the ray misses it), in the frame's samples.
double reach_along(const FrameGeometry& f, int wide, int high, double angle) {
  const double di = std::cos(angle) / f.sx, dj = -std::sin(angle) / f.sy;  // samples per unit of the plane
  double enter = 0, leave = std::numeric_limits<double>::infinity();
  for (const auto& [from, toward, size] : {std::tuple{f.fx, di, wide}, std::tuple{f.fy, dj, high}}) {
    if (toward == 0) {
      if (from < 0 || from > size) return 0;
      continue;
    }
    double t0 = (0 - from) / toward, t1 = (size - from) / toward;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  if (!(leave > enter)) return 0;
  return leave / std::min(std::fabs(f.sx), std::fabs(f.sy));
}

// The columns of the rings: the density the frames need along each of
// ANGLE_BINS directions (the most over the two ends of each bin, the frames
// that way being as far as they reach there), summed into the column where
// each bin starts. Column m lies where that sum reaches m.
void set_angles(StripGeometry& g, const std::vector<ReelView>& views, int width, int height, int n, double most_reach) {
  const int wide = width * n, high = height * n;
  // The frames are copies of one another scaled about F; a few of them,
  // spread along the step, tell the directions' reach.
  std::vector<FrameGeometry> frames;
  const std::size_t count = views.size(), looked_at = std::min<std::size_t>(count, 33);
  for (std::size_t k = 0; k < looked_at; ++k) {
    const std::size_t at = looked_at == 1 ? 0 : k * (count - 1) / (looked_at - 1);
    frames.push_back(frame_geometry(views[at], width, height, n, g.fixed_x, g.fixed_y, 1.0, 0.0));
  }
  const long bins = std::max(64L, 8 * static_cast<long>(std::ceil(TWO_PI * most_reach)));
  std::vector<double> reach(static_cast<std::size_t>(bins) + 1);
  for (long k = 0; k <= bins; ++k) {
    const double angle = TWO_PI * static_cast<double>(k) / static_cast<double>(bins);
    double most = 0;
    for (const FrameGeometry& f : frames) most = std::max(most, reach_along(f, wide, high, angle));
    // A margin for the frames not looked at, and a floor that keeps every
    // direction's columns apart.
    reach[static_cast<std::size_t>(k)] = std::max(most * 1.01 + 1.0, most_reach * 1e-3);
  }
  g.column_at.assign(static_cast<std::size_t>(bins) + 1, 0.0);
  const double bin_angle = TWO_PI / static_cast<double>(bins);
  for (long k = 0; k < bins; ++k) {
    const auto at = static_cast<std::size_t>(k);
    g.column_at[at + 1] = g.column_at[at] + std::max(reach[at], reach[at + 1]) * bin_angle;
  }
  g.angles = std::max(16L, static_cast<long>(std::ceil(g.column_at.back())));
  // Stretched to a whole number of columns: a little denser.
  const double stretch = static_cast<double>(g.angles) / g.column_at.back();
  for (double& column : g.column_at) column *= stretch;
  g.column_at.back() = static_cast<double>(g.angles);
}

}  // namespace

// The column (fractional) of a direction of the plane, 0 .. 2 pi.
double StripGeometry::column_of(double angle) const {
  const double bins = static_cast<double>(column_at.size() - 1);
  const double place = angle * (bins / TWO_PI);
  const auto k = std::clamp(static_cast<long>(place), 0L, static_cast<long>(column_at.size()) - 2);
  const double t = place - static_cast<double>(k);
  return column_at[static_cast<std::size_t>(k)] +
         t * (column_at[static_cast<std::size_t>(k) + 1] - column_at[static_cast<std::size_t>(k)]);
}

std::optional<StripGeometry> plan_strip(const ReelView& a, const ReelView& b, const std::vector<ReelView>& views,
                                        int width, int height, int n, std::string& why) {
  if (views.empty() || width <= 0 || height <= 0 || n <= 0) {
    why = "no frames";
    return std::nullopt;
  }
  if (a.param_re != b.param_re || a.param_im != b.param_im) {
    why = "its perturbation changes along the way";
    return std::nullopt;
  }
  if (!same_sign(a.half_width, b.half_width) || !same_sign(a.half_height, b.half_height)) {
    why = "it does not zoom";
    return std::nullopt;
  }
  // The zoom ratio as the in-between views take it: the mean of the two
  // extents' logarithms.
  const double ln_width = std::log(std::fabs(b.half_width / a.half_width));
  const double ln_height = std::log(std::fabs(b.half_height / a.half_height));
  if (std::fabs(ln_width - ln_height) > 1e-9) {
    why = "its picture changes shape";
    return std::nullopt;
  }
  const double ln_ratio = (ln_width + ln_height) / 2;
  if (std::fabs(ln_ratio) < 1e-9) {
    why = "it does not zoom";
    return std::nullopt;
  }
  StripGeometry g;
  g.reference = views.front();
  // F = a + (b - a) / (1 - r) = b + (b - a) r / (1 - r): the point that the
  // centre and the extents, both affine in r^s, leave in its place.
  const Extended q = Extended{1.0} / extended_expm1(Extended{-ln_ratio});  // r / (1 - r) = 1 / (1/r - 1)
  g.fixed_x = Extended{b.center_x} + (Extended{b.center_x} - a.center_x) * q;
  g.fixed_y = Extended{b.center_y} + (Extended{b.center_y} - a.center_y) * q;
  if (!ext::isfinite(g.fixed_x) || !ext::isfinite(g.fixed_y)) {
    why = "its fixed point is beyond the range of numbers";
    return std::nullopt;
  }
  // The rings are as dense as the frames' farthest samples need.
  double most_reach = 0;
  for (const ReelView& view : views) {
    const FrameGeometry f = frame_geometry(view, width, height, n, g.fixed_x, g.fixed_y, 1.0, 0.0);
    const double step = std::min(std::fabs(f.sx), std::fabs(f.sy));
    if (!std::isfinite(f.reach) || !(step > 0)) {
      why = "its frames are beyond the range of numbers";
      return std::nullopt;
    }
    most_reach = std::max(most_reach, f.reach / step);
  }
  // Rings 1 / R apart in ln radius, R the farthest sample's distance from F
  // (in samples): a frame's outermost samples then lie one sample apart
  // radially. Around a ring, the samples are as dense as the farthest sample
  // of a frame that way needs.
  g.ring_step = 1.0 / most_reach;
  set_angles(g, views, width, height, n, most_reach);
  for (const ReelView& view : views) g.limit = std::max<std::uint32_t>(g.limit, effective_limit(view.limit));

  const auto rows_for = [&](double share) {
    g.inner_share = share;
    g.rows_held = 0;
    g.first_row = 0;
    g.last_row = 0;
    double disc = 0;
    bool first = true;
    for (const ReelView& view : views) {
      const FrameGeometry f = frame_geometry(view, width, height, n, g.fixed_x, g.fixed_y, share, g.ring_step);
      // Rows are computed in whole chunks.
      const long low = chunk_of(f.first_row) * STRIP_CHUNK_ROWS;
      const long high = (chunk_of(f.last_row) + 1) * STRIP_CHUNK_ROWS - 1;
      g.rows_held = std::max(g.rows_held, high - low + 1);
      g.first_row = first ? low : std::min(g.first_row, low);
      g.last_row = first ? high : std::max(g.last_row, high);
      first = false;
      const double radius = f.inner / std::min(std::fabs(f.sx), std::fabs(f.sy));
      disc += std::numbers::pi * radius * radius;
    }
    return disc;
  };
  double share = inner_share_for(views.size());
  double disc = rows_for(share);
  g.rows_held += STRIP_AHEAD_CHUNKS * STRIP_CHUNK_ROWS;
  while (static_cast<double>(g.rows_held) * static_cast<double>(g.angles) * 2.0 >
             static_cast<double>(STRIP_MOST_BYTES) &&
         share < 0.5) {
    share *= 2;
    disc = rows_for(share);
    g.rows_held += STRIP_AHEAD_CHUNKS * STRIP_CHUNK_ROWS;
  }
  const double held_bytes = static_cast<double>(g.rows_held) * static_cast<double>(g.angles) * 2.0;
  if (held_bytes > static_cast<double>(STRIP_MOST_BYTES)) {
    char text[96];
    std::snprintf(text, sizeof text, "its strip would hold %.1f GB at once", held_bytes / 1e9);
    why = text;
    return std::nullopt;
  }
  const double strip_cost = static_cast<double>(g.last_row - g.first_row + 1) * static_cast<double>(g.angles) + disc;
  const double direct_cost = static_cast<double>(views.size()) * width * height * n * n;
  if (strip_cost >= direct_cost) {
    why = "its strip would have more samples than its frames";
    return std::nullopt;
  }
  return g;
}

ZoomStrip::ZoomStrip(const StripGeometry& geometry, double param_re, double param_im, int width, int height, int n)
    : geometry_(geometry), param_re_(param_re), param_im_(param_im), width_(width), height_(height), n_(n) {
  const auto m = static_cast<std::size_t>(geometry_.angles);
  cosines_.resize(m);
  sines_.resize(m);
  // Column k's direction: where the columns' sum reaches k, between the
  // ends of its bin.
  const std::vector<double>& at = geometry_.column_at;
  const double bin_angle = TWO_PI / static_cast<double>(at.size() - 1);
  std::size_t bin = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const double column = static_cast<double>(k);
    while (bin + 2 < at.size() && at[bin + 1] <= column) ++bin;
    const double width = at[bin + 1] - at[bin];
    const double t = width > 0 ? std::clamp((column - at[bin]) / width, 0.0, 1.0) : 0.0;
    const double angle = (static_cast<double>(bin) + t) * bin_angle;
    cosines_[k] = std::cos(angle);
    sines_[k] = std::sin(angle);
  }
  rows_.resize(static_cast<std::size_t>(geometry_.rows_held) * m);
}

const std::uint16_t* ZoomStrip::row(long j) const {
  const long held = geometry_.rows_held;
  const long slot = ((j % held) + held) % held;
  return rows_.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(geometry_.angles);
}

namespace {

// A tile of the strip, rows first_row .. + rows - 1 and angles first_angle
// .. + angles - 1, worked by rectangles: a rectangle's edge is computed, and
// when every sample on it stays inside, so does everything it encloses (the
// set has no holes), which is filled without iterating; otherwise it is
// split in four along its middle lines, down to rectangles of a few
// samples, which are computed whole. Escaping samples are never guessed.
class StripTile {
 public:
  StripTile(const StripGeometry& g, const double* cosines, const double* sines, const PointInputs& in, long first_row,
            int rows, long first_angle, int angles)
      : g_(g),
        cosines_(cosines),
        sines_(sines),
        in_(in),
        first_row_(first_row),
        first_angle_(first_angle),
        rows_(rows),
        angles_(angles),
        counts_(static_cast<std::size_t>(rows * angles)),
        known_(static_cast<std::size_t>(rows * angles)) {}

  void work() { rectangle(0, 0, rows_, angles_); }
  std::uint16_t count(int r, int a) const { return counts_[static_cast<std::size_t>(r * angles_ + a)]; }
  long computed() const { return computed_; }

 private:
  void want(int r, int a) {
    const std::size_t at = static_cast<std::size_t>(r * angles_ + a);
    if (known_[at]) return;
    known_[at] = 1;
    const double radius = std::exp(static_cast<double>(first_row_ + r) * g_.ring_step);
    const Extended x = g_.fixed_x + Extended{radius * cosines_[first_angle_ + a]};
    const Extended y = g_.fixed_y + Extended{radius * sines_[first_angle_ + a]};
    points_.emplace_back();
    set_point(points_.back(), x, y);
    places_.push_back(at);
  }
  void compute() {
    outcomes_.resize(points_.size());
    point_outcomes(in_, points_, outcomes_);
    const long limit = static_cast<long>(g_.limit);
    for (std::size_t k = 0; k < points_.size(); ++k) {
      counts_[places_[k]] = outcomes_[k].counter == 0 ? 0 : static_cast<std::uint16_t>(limit - outcomes_[k].counter);
    }
    computed_ += static_cast<long>(points_.size());
    points_.clear();
    places_.clear();
  }
  void rectangle(int top, int left, int rows, int angles) {
    const int bottom = top + rows - 1, right = left + angles - 1;
    if (rows <= 4 || angles <= 4) {
      for (int r = top; r <= bottom; ++r) {
        for (int a = left; a <= right; ++a) want(r, a);
      }
      compute();
      return;
    }
    for (int a = left; a <= right; ++a) want(top, a), want(bottom, a);
    for (int r = top + 1; r < bottom; ++r) want(r, left), want(r, right);
    compute();
    bool inside = true;
    for (int a = left; a <= right && inside; ++a) inside = count(top, a) == 0 && count(bottom, a) == 0;
    for (int r = top + 1; r < bottom && inside; ++r) inside = count(r, left) == 0 && count(r, right) == 0;
    if (inside) {
      for (int r = top + 1; r < bottom; ++r) {
        for (int a = left + 1; a < right; ++a) {
          const std::size_t at = static_cast<std::size_t>(r * angles_ + a);
          known_[at] = 1;
          counts_[at] = 0;
        }
      }
      return;
    }
    // The four quarters share the middle lines.
    const int upper = rows / 2 + 1, lower = rows - upper + 1;
    const int before = angles / 2 + 1, after = angles - before + 1;
    rectangle(top, left, upper, before);
    rectangle(top, left + before - 1, upper, after);
    rectangle(top + upper - 1, left, lower, before);
    rectangle(top + upper - 1, left + before - 1, lower, after);
  }

  const StripGeometry& g_;
  const double* cosines_;
  const double* sines_;
  PointInputs in_;
  long first_row_, first_angle_;
  int rows_, angles_;
  std::vector<std::uint16_t> counts_;
  std::vector<std::uint8_t> known_;
  std::vector<BatchPoint> points_;
  std::vector<std::size_t> places_;
  std::vector<PointOutcome> outcomes_;
  long computed_ = 0;
};

constexpr long TILE_ANGLES = 32;

}  // namespace

void ZoomStrip::hold_rows(long first, long last, int threads) {
  const long first_chunk = chunk_of(first), last_chunk = chunk_of(last);
  if ((last_chunk - first_chunk + 1 + STRIP_AHEAD_CHUNKS) * STRIP_CHUNK_ROWS > geometry_.rows_held) {
    throw std::logic_error("a frame needs more of the strip than it holds");
  }
  if (first_chunk >= held_first_ && last_chunk <= held_last_) return;
  // The chunks the frame needs, and where it goes past those held, the
  // next few that way: the frames after it will need them, and the threads
  // share a larger batch more evenly.
  long from = first_chunk, to = last_chunk;
  if (first_chunk < held_first_) from = std::max(first_chunk - STRIP_AHEAD_CHUNKS, chunk_of(geometry_.first_row));
  if (last_chunk > held_last_) to = std::min(last_chunk + STRIP_AHEAD_CHUNKS, chunk_of(geometry_.last_row));
  from = std::min(from, first_chunk);
  to = std::max(to, last_chunk);
  if (to - from + 1 > geometry_.rows_held / STRIP_CHUNK_ROWS) to = from + geometry_.rows_held / STRIP_CHUNK_ROWS - 1;
  std::vector<long> missing;
  for (long c = from; c <= to; ++c) {
    if (c < held_first_ || c > held_last_) missing.push_back(c);
  }
  held_first_ = from;
  held_last_ = to;
  const long tiles_per_chunk = (geometry_.angles + TILE_ANGLES - 1) / TILE_ANGLES;
  const PointInputs in{param_re_, param_im_, limit_count(static_cast<long>(geometry_.limit))};
  std::atomic<long long> computed{0};
  share_out(static_cast<long>(missing.size()) * tiles_per_chunk, threads, [&](long item) {
    const long first_row = missing[static_cast<std::size_t>(item / tiles_per_chunk)] * STRIP_CHUNK_ROWS;
    const long first_angle = (item % tiles_per_chunk) * TILE_ANGLES;
    const int angles = static_cast<int>(std::min(TILE_ANGLES, geometry_.angles - first_angle));
    StripTile tile(geometry_, cosines_.data(), sines_.data(), in, first_row, static_cast<int>(STRIP_CHUNK_ROWS),
                   first_angle, angles);
    tile.work();
    for (int r = 0; r < STRIP_CHUNK_ROWS; ++r) {
      std::uint16_t* out = const_cast<std::uint16_t*>(row(first_row + r)) + first_angle;
      for (int a = 0; a < angles; ++a) out[a] = tile.count(r, a);
    }
    computed.fetch_add(tile.computed(), std::memory_order_relaxed);
  });
  strip_samples_ += computed.load();
}

// The most samples a frame may have for their places to be kept (two
// floats each).
constexpr long MOST_PLACED_SAMPLES = 1L << 25;

bool ZoomStrip::place_samples() {
  if (places_tried_) return !ring_of_sample_.empty();
  places_tried_ = true;
  const long wide = static_cast<long>(width_) * n_, high = static_cast<long>(height_) * n_;
  if (wide * high > MOST_PLACED_SAMPLES) return false;
  const FrameGeometry g = frame_geometry(geometry_.reference, width_, height_, n_, geometry_.fixed_x, geometry_.fixed_y,
                                         geometry_.inner_share, geometry_.ring_step);
  reference_fx_ = g.fx;
  reference_fy_ = g.fy;
  reference_sx_ = g.sx;
  reference_sy_ = g.sy;
  const auto size = static_cast<std::size_t>(wide * high);
  ring_of_sample_.resize(size);
  column_of_sample_.resize(size);
  const double per_ring = 1.0 / geometry_.ring_step, ln_step = std::log(std::fabs(g.sx));
  for (long j = 0; j < high; ++j) {
    for (long i = 0; i < wide; ++i) {
      const double dx = (static_cast<double>(i) - g.fx) * g.sx, dy = -(static_cast<double>(j) - g.fy) * g.sy;
      double angle = std::atan2(dy, dx);
      if (angle < 0) angle += TWO_PI;
      const auto at = static_cast<std::size_t>(j * wide + i);
      ring_of_sample_[at] = static_cast<float>((0.5 * std::log(dx * dx + dy * dy) - ln_step) * per_ring);
      column_of_sample_[at] = static_cast<float>(geometry_.column_of(angle));
    }
  }
  return true;
}

std::vector<std::uint8_t> ZoomStrip::frame(const ReelView& view, const RgbPalette& map, int threads,
                                           std::atomic<long>* rows_done) {
  const FrameGeometry g = frame_geometry(view, width_, height_, n_, geometry_.fixed_x, geometry_.fixed_y,
                                         geometry_.inner_share, geometry_.ring_step);
  hold_rows(g.first_row, g.last_row, threads);
  const long wide = static_cast<long>(width_) * n_, high = static_cast<long>(height_) * n_;

  // The frame's colours: a count k escaped within its limit N gets the
  // kernel's colour N - k, turned; anything else is inside.
  const long limit = effective_limit(view.limit);
  const std::uint8_t turn = view.colour_turn;
  std::array<float, RGB_PALETTE_ENTRIES * 3> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<float>(SRGB_DECODED[map[i]]);
  const auto colour_of = [limit, turn](std::uint16_t k) -> unsigned {
    return k != 0 && k < limit ? static_cast<std::uint8_t>(limit - k + turn) : 0u;
  };

  // The disc inside the innermost ring, directly at the frame's limit.
  const long box_left = std::clamp(static_cast<long>(std::floor(g.fx - g.inner / std::fabs(g.sx))), 0L, wide);
  const long box_right = std::clamp(static_cast<long>(std::ceil(g.fx + g.inner / std::fabs(g.sx))) + 1, 0L, wide);
  const long box_top = std::clamp(static_cast<long>(std::floor(g.fy - g.inner / std::fabs(g.sy))), 0L, high);
  const long box_bottom = std::clamp(static_cast<long>(std::ceil(g.fy + g.inner / std::fabs(g.sy))) + 1, 0L, high);
  const long box_wide = box_right - box_left;
  const double inner_squared = g.inner * g.inner;
  const auto offset = [&g](long i, long j, double& dx, double& dy) {
    dx = (static_cast<double>(i) - g.fx) * g.sx;
    dy = -(static_cast<double>(j) - g.fy) * g.sy;
  };
  // The disc's counts, and which samples of its box it holds.
  const std::size_t box_size = static_cast<std::size_t>(std::max(0L, box_wide) * std::max(0L, box_bottom - box_top));
  std::vector<std::uint16_t> disc(box_size);
  std::vector<std::uint8_t> in_disc(box_size);
  std::atomic<long long> disc_points{0};
  if (!disc.empty()) {
    const PixelMapping mapping = pixel_mapping(view, static_cast<int>(wide), static_cast<int>(high));
    const PointInputs in{view.param_re, view.param_im, view.limit};
    share_out(box_bottom - box_top, threads, [&](long r) {
      const long j = box_top + r;
      std::vector<BatchPoint> points;
      std::vector<long> where;
      for (long i = box_left; i < box_right; ++i) {
        double dx, dy;
        offset(i, j, dx, dy);
        if (dx * dx + dy * dy >= inner_squared) continue;
        const Extended x = Extended{mapping.x_left} + Extended{mapping.x_step} * static_cast<double>(i);
        const Extended y = Extended{mapping.y_top} - Extended{mapping.y_step} * static_cast<double>(j);
        points.emplace_back();
        set_point(points.back(), x, y);
        where.push_back(i - box_left);
      }
      std::vector<PointOutcome> outcomes(points.size());
      point_outcomes(in, points, outcomes);
      std::uint16_t* out = disc.data() + static_cast<std::size_t>(r * box_wide);
      std::uint8_t* held = in_disc.data() + static_cast<std::size_t>(r * box_wide);
      for (std::size_t k = 0; k < points.size(); ++k) {
        held[where[k]] = 1;
        out[where[k]] = outcomes[k].counter == 0 ? 0 : static_cast<std::uint16_t>(limit - outcomes[k].counter);
      }
      disc_points.fetch_add(static_cast<long long>(points.size()), std::memory_order_relaxed);
    });
  }
  disc_samples_ += disc_points.load();

  // Every pixel: its n x n samples, each mixed from the four strip samples
  // about it (or taken from the disc), averaged in linear light.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3);
  const double per_ring = 1.0 / geometry_.ring_step;
  const long angles = geometry_.angles;
  const double share = 1.0 / (static_cast<double>(n_) * n_);
  // The reference frame's places serve this frame where it is the reference
  // scaled (by a positive factor, the same on both axes) about F.
  const double scale = place_samples() ? g.sx / reference_sx_ : 0.0;
  const bool placed = scale > 0 && std::fabs(g.sy / reference_sy_ - scale) <= 1e-9 * scale &&
                      std::fabs(g.fx - reference_fx_) <= 0.01 && std::fabs(g.fy - reference_fy_) <= 0.01;
  const double ring_shift = placed ? std::log(std::fabs(g.sx)) * per_ring : 0.0;
  share_out(height_, threads, [&](long y) {
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 3;
    for (long x = 0; x < width_; ++x) {
      double sum[3] = {0, 0, 0};
      for (long b = 0; b < n_; ++b) {
        const long j = y * n_ + b;
        for (long a = 0; a < n_; ++a) {
          const long i = x * n_ + a;
          double dx, dy;
          offset(i, j, dx, dy);
          if (i >= box_left && i < box_right && j >= box_top && j < box_bottom &&
              in_disc[static_cast<std::size_t>((j - box_top) * box_wide + (i - box_left))] != 0) {
            const float* c =
                &linear[colour_of(disc[static_cast<std::size_t>((j - box_top) * box_wide + (i - box_left))]) * 3];
            sum[0] += c[0];
            sum[1] += c[1];
            sum[2] += c[2];
            continue;
          }
          double u, v;
          if (placed) {
            const auto at = static_cast<std::size_t>(j * wide + i);
            u = static_cast<double>(ring_of_sample_[at]) + ring_shift;
            v = static_cast<double>(column_of_sample_[at]);
          } else {
            u = 0.5 * std::log(dx * dx + dy * dy) * per_ring;
            double angle = std::atan2(dy, dx);
            if (angle < 0) angle += TWO_PI;
            v = geometry_.column_of(angle);
          }
          const double ju = std::floor(u), mv = std::floor(v);
          const double fu = u - ju, fv = v - mv;
          const long ring = static_cast<long>(ju);
          long m0 = static_cast<long>(mv);
          if (m0 >= angles) m0 -= angles;
          if (m0 < 0) m0 += angles;
          const long m1 = m0 + 1 == angles ? 0 : m0 + 1;
          const std::uint16_t* low = row(ring);
          const std::uint16_t* high_row = row(ring + 1);
          const float* c00 = &linear[colour_of(low[m0]) * 3];
          const float* c01 = &linear[colour_of(low[m1]) * 3];
          const float* c10 = &linear[colour_of(high_row[m0]) * 3];
          const float* c11 = &linear[colour_of(high_row[m1]) * 3];
          const double w00 = (1 - fu) * (1 - fv), w01 = (1 - fu) * fv, w10 = fu * (1 - fv), w11 = fu * fv;
          for (int k = 0; k < 3; ++k) sum[k] += w00 * c00[k] + w01 * c01[k] + w10 * c10[k] + w11 * c11[k];
        }
      }
      for (int k = 0; k < 3; ++k) out[x * 3 + k] = linear_to_srgb_8bit(sum[k] * share);
    }
    if (rows_done) rows_done->fetch_add(n_, std::memory_order_relaxed);
  });
  return rgb;
}
