/*
 * Renders the frames of a zoom from one strip of iteration counts laid out in rings and angles
 * about a fixed point, where zooming only shifts the rings. The constructor works out the
 * direction of each column; frame() then has hold_rows() bring the needed rows into a circular
 * buffer, iterates the small disc inside the innermost ring directly, and mixes strip samples into
 * pixels. place_samples() keeps the logarithms and angles of a reference frame so that later
 * frames can reuse them. Since frame() changes the held rows and the sample totals, calls on one
 * object must not overlap.
 */
#include "reel/zoom_strip.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "kernel/iteration_limit.h"
#include "kernel/point_batch.h"
#include "kernel/shared_work.h"
#include "pictures/picture.h"
#include "reel/srgb_table.h"
#include "reel/strip_tile.h"
#include "reel/supersample.h"

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// The angles of a tile: each chunk of rows is computed in tiles this wide.
constexpr long TILE_ANGLES = 32;

}  // namespace

// Inverts the table column_at, which gives the column reached at the end of each equal bin of
// angle and needs at least two entries. With column_at 0, 4, 6 there are two bins of half a turn,
// and column 5 lies halfway through the second, at three quarters of a turn. The bin only moves
// forward, as columns are taken in rising order.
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
    // An empty bin has no width to divide by, so its start is used.
    const double t = width > 0 ? std::clamp((column - at[bin]) / width, 0.0, 1.0) : 0.0;
    const double angle = (static_cast<double>(bin) + t) * bin_angle;
    cosines_[k] = std::cos(angle);
    sines_[k] = std::sin(angle);
  }
  rows_.resize(static_cast<std::size_t>(geometry_.rows_held) * m);
}

// Row j lives in slot j modulo rows_held, so a row keeps its place while the window moves. The
// second addition is for negative j, whose remainder is negative: with 96 rows held, row -1 is in
// slot 95. Nothing here checks that the row is held; outside the window the slot contains some
// other row's counts.
const std::uint16_t* ZoomStrip::row(long j) const {
  const long held = geometry_.rows_held;
  const long slot = ((j % held) + held) % held;
  return rows_.data() + static_cast<std::size_t>(slot) * static_cast<std::size_t>(geometry_.angles);
}

void ZoomStrip::hold_rows(long first, long last, int threads) {
  const long first_chunk = strip_chunk_of(first), last_chunk = strip_chunk_of(last);
  // Room for the chunks ahead is demanded too, so that the trimming below can never cut off a
  // chunk the frame needs.
  if ((last_chunk - first_chunk + 1 + STRIP_AHEAD_CHUNKS) * STRIP_CHUNK_ROWS > geometry_.rows_held) {
    throw std::logic_error("a frame needs more of the strip than it holds");
  }
  if (first_chunk >= held_first_ && last_chunk <= held_last_) return;
  // The chunks the frame needs, and where it goes past those held, the
  // next few that way: the frames after it will need them, and the threads
  // share a larger batch more evenly.
  long from = first_chunk, to = last_chunk;
  if (first_chunk < held_first_) from = std::max(first_chunk - STRIP_AHEAD_CHUNKS, strip_chunk_of(geometry_.first_row));
  if (last_chunk > held_last_) to = std::min(last_chunk + STRIP_AHEAD_CHUNKS, strip_chunk_of(geometry_.last_row));
  // The ends of the strip may have pulled the range inside what the frame asks for; the frame's
  // own chunks come first.
  from = std::min(from, first_chunk);
  to = std::max(to, last_chunk);
  // Only reached when the range was extended too far for the buffer. With room for 6 chunks, 3
  // needed and 2 ahead on both sides, 7 are cut to 6, which still ends one past the last needed.
  if (to - from + 1 > geometry_.rows_held / STRIP_CHUNK_ROWS) to = from + geometry_.rows_held / STRIP_CHUNK_ROWS - 1;
  std::vector<long> missing;
  for (long c = from; c <= to; ++c) {
    if (c < held_first_ || c > held_last_) missing.push_back(c);
  }
  // The old window must be read for the missing chunks before this replaces it. Chunks held before
  // and still in the window are not computed again.
  held_first_ = from;
  held_last_ = to;
  const long tiles_per_chunk = (geometry_.angles + TILE_ANGLES - 1) / TILE_ANGLES;
  const PointInputs in{param_re_, param_im_, limit_count(static_cast<long>(geometry_.limit))};
  std::atomic<long long> computed{0};
  // An item is one tile of one missing chunk. With 100 angles a chunk has 4 tiles, the last 4
  // angles wide, and item 5 is the second tile of the second missing chunk.
  share_out(static_cast<long>(missing.size()) * tiles_per_chunk, threads, [&](long item) {
    const long first_row = missing[static_cast<std::size_t>(item / tiles_per_chunk)] * STRIP_CHUNK_ROWS;
    const long first_angle = (item % tiles_per_chunk) * TILE_ANGLES;
    const int angles = static_cast<int>(std::min(TILE_ANGLES, geometry_.angles - first_angle));
    StripTile tile(geometry_, cosines_.data(), sines_.data(), in, first_row, static_cast<int>(STRIP_CHUNK_ROWS),
                   first_angle, angles);
    tile.work();
    for (int r = 0; r < STRIP_CHUNK_ROWS; ++r) {
      // Tiles cover separate rows or separate angles, so threads write to the buffer without a
      // lock.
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
  // Tried once per strip; empty vectors afterwards mean that the frame has too many samples, and
  // frame() then works out each place itself.
  if (places_tried_) return !ring_of_sample_.empty();
  places_tried_ = true;
  const long wide = static_cast<long>(width_) * n_, high = static_cast<long>(height_) * n_;
  // 3840 x 2160 with n = 2 is 33177600 samples and just fits under 33554432; n = 3 does not.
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
      // The ring is the logarithm of the distance over ring_step. Taking out the logarithm of the
      // sample step leaves a value that is the same for every frame scaled about the fixed point.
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
  // Must come before any row() below; from here on the strip is only read, so the threads can
  // share it.
  hold_rows(g.first_row, g.last_row, threads);
  const long wide = static_cast<long>(width_) * n_, high = static_cast<long>(height_) * n_;

  // The frame's colours: a count k escaped within its limit N gets the
  // kernel's colour N - k, turned; anything else is inside.
  const long limit = effective_limit(view.limit);
  const std::uint8_t turn = view.colour_turn;
  std::array<float, RGB_PALETTE_ENTRIES * 3> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<float>(SRGB_DECODED[map[i]]);
  const auto colour_of = [limit, turn](std::uint16_t k) -> unsigned {
    // The strip is iterated to its own limit, so counts at or past this frame's limit are shown as
    // inside. The cast wraps at 256: limit 1000, count 990 and turn 250 give 260, hence entry 4.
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
  // A separate mark is needed because a count of 0 already means inside the set.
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
        // Stored in the strip's form, so that colour_of serves both.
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
  // Otherwise the places are worked out per sample. The test of scale comes first, as the
  // reference values are not set when place_samples() fails.
  const bool placed = scale > 0 && std::fabs(g.sy / reference_sy_ - scale) <= 1e-9 * scale &&
                      std::fabs(g.fx - reference_fx_) <= 0.01 && std::fabs(g.fy - reference_fy_) <= 0.01;
  // Scaling moves every sample by the same number of rings and leaves its angle alone: at half the
  // sample step and ring_step 0.01 the shift is lower by about 69.3 rings.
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
          // Floor rather than truncation, because rings below radius 1 are negative: u = -3.25
          // lies between rings -4 and -3, with weight 0.75 on -3.
          const double ju = std::floor(u), mv = std::floor(v);
          const double fu = u - ju, fv = v - mv;
          const long ring = static_cast<long>(ju);
          long m0 = static_cast<long>(mv);
          // Rounding can bring v up to the number of angles, which is column 0 again.
          if (m0 >= angles) m0 -= angles;
          if (m0 < 0) m0 += angles;
          // The columns close a full circle, so the last one is mixed with the first.
          const long m1 = m0 + 1 == angles ? 0 : m0 + 1;
          const std::uint16_t* low = row(ring);
          const std::uint16_t* high_row = row(ring + 1);
          const float* c00 = &linear[colour_of(low[m0]) * 3];
          const float* c01 = &linear[colour_of(low[m1]) * 3];
          const float* c10 = &linear[colour_of(high_row[m0]) * 3];
          const float* c11 = &linear[colour_of(high_row[m1]) * 3];
          const double w00 = (1 - fu) * (1 - fv), w01 = (1 - fu) * fv, w10 = fu * (1 - fv), w11 = fu * fv;
          // The four weights add up to 1. Colours are mixed, not counts, since neighbouring counts
          // may have unrelated palette entries.
          for (int k = 0; k < 3; ++k) sum[k] += w00 * c00[k] + w01 * c01[k] + w10 * c10[k] + w11 * c11[k];
        }
      }
      for (int k = 0; k < 3; ++k) out[x * 3 + k] = linear_to_srgb_8bit(sum[k] * share);
    }
    // Progress is counted in rows of samples: 1080 pixel rows with n = 2 end at 2160.
    if (rows_done) rows_done->fetch_add(n_, std::memory_order_relaxed);
  });
  return rgb;
}
