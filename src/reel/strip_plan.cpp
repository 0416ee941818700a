#include "reel/strip_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <tuple>

#include "arith/elementary.h"
#include "kernel/iteration_limit.h"
#include "pictures/picture.h"

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

}  // namespace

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

long strip_chunk_of(long row) {
  return row >= 0 ? row / STRIP_CHUNK_ROWS : -((-row + STRIP_CHUNK_ROWS - 1) / STRIP_CHUNK_ROWS);
}

namespace {

// The disc about F that a frame draws directly: its radius against the
// frames' reach. More frames share the strip's rows as the disc shrinks,
// but each frame computes the disc afresh; the square root of the number of
// frames balances the two (the rows cost about ln(1 / share) frames' worth
// of new rings, the discs share^2 of a frame each).
double inner_share_for(std::size_t frames) {
  return 1.0 / std::clamp(std::sqrt(static_cast<double>(frames)), 4.0, 64.0);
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
      const long low = strip_chunk_of(f.first_row) * STRIP_CHUNK_ROWS;
      const long high = (strip_chunk_of(f.last_row) + 1) * STRIP_CHUNK_ROWS - 1;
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
