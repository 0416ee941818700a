#include "deep/boundary_walk.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "deep/deep_picture.h"
#include "formats/deep_entry.h"
#include "kernel/shared_work.h"

namespace {

double log_of(mpfr_srcptr x) {
  BigReal a(64);
  mpfr_abs(a.get(), x, MPFR_RNDN);
  mpfr_log(a.get(), a.get(), MPFR_RNDN);
  return mpfr_get_d(a.get(), MPFR_RNDN);
}

// A level's picture of WALK_SAMPLES x WALK_SAMPLES samples and their
// counters.
struct LevelSamples {
  std::unique_ptr<DeepPicture> picture;
  std::vector<std::uint32_t> counters;
  long inside() const { return std::count(counters.begin(), counters.end(), 0u); }
};

LevelSamples level_samples(const DeepFrame& level, int threads) {
  LevelSamples samples{std::make_unique<DeepPicture>(level, WALK_SAMPLES, WALK_SAMPLES),
                       std::vector<std::uint32_t>(WALK_SAMPLES * WALK_SAMPLES)};
  share_out(WALK_SAMPLES, threads, [&](long row) {
    for (int column = 0; column < WALK_SAMPLES; ++column) {
      samples.counters[row * WALK_SAMPLES + column] = samples.picture->counter_at(column, static_cast<int>(row));
    }
  });
  return samples;
}

}  // namespace

bool walk_boundary(const DeepFrame& from, mpfr_srcptr width, int threads, BoundaryWalk& walk, std::string& error) {
  walk.levels.clear();
  DeepFrame level;
  level.center_re = from.center_re;
  level.center_im = from.center_im;
  mpfr_abs(level.half_width.get(), from.half_width.get(), MPFR_RNDN);
  level.limit = from.limit;
  BigReal end_width(64);
  mpfr_abs(end_width.get(), width, MPFR_RNDN);
  for (;;) {
    mpfr_set(level.half_height.get(), level.half_width.get(), MPFR_RNDN);
    walk.levels.push_back({log_of(level.half_width.get()), level.limit});
    // The level's samples; where many do not escape, the limit may be too
    // low for them rather than they inside the set: 4 times the limit, as
    // long as that lets a quarter of them or more escape.
    LevelSamples samples = level_samples(level, threads);
    for (int tries = 0; tries < WALK_LIMIT_TRIES; ++tries) {
      const long inside = samples.inside();
      if (inside * 8 <= static_cast<long>(samples.counters.size()) || level.limit >= MOST_DEEP_LIMIT) break;
      DeepFrame higher = level;
      higher.limit = static_cast<std::uint32_t>(std::min<long>(4L * level.limit, MOST_DEEP_LIMIT));
      LevelSamples more = level_samples(higher, threads);
      if (more.inside() * 4 > inside * 3) break;
      level.limit = higher.limit;
      samples = std::move(more);
      walk.levels.back().limit = level.limit;
    }
    const std::vector<std::uint32_t>& counters = samples.counters;
    if (mpfr_lessequal_p(level.half_width.get(), end_width.get())) break;
    std::vector<std::uint32_t> escaped;
    for (const std::uint32_t counter : counters) {
      if (counter != 0) escaped.push_back(counter);
    }
    const auto iterations_at = [&](int column, int row) {
      const std::uint32_t counter = counters[row * WALK_SAMPLES + column];
      return counter == 0 ? static_cast<long>(level.limit) + 1 : static_cast<long>(level.limit - counter);
    };
    // The next centre: of the escaping samples beside the boundary (with a
    // neighbour inside, or one that took twice its iterations or more), the
    // one that took the fewest. Near a filament's tip or a spiral's centre
    // the iterations grow as the logarithm of the zoom; the most iterated
    // samples lie by the cusps and necks, where they grow as a power of it.
    // Where no sample is beside the boundary, the most iterated: it lies
    // nearest. Of equals the one nearest the centre, then the first. The
    // middle half of the view first, so that what the walk passes stays in
    // the pictures for a while; the whole view where it has none.
    long best = -1, outer = -1, fallback = -1;
    int outer_column = 0, outer_row = 0, outer_distance = 0;
    int best_column = 0, best_row = 0, best_distance = 0;
    int fallback_column = 0, fallback_row = 0, fallback_distance = 0;
    for (int row = 0; row < WALK_SAMPLES; ++row) {
      for (int column = 0; column < WALK_SAMPLES; ++column) {
        const long own = iterations_at(column, row);
        if (own > static_cast<long>(level.limit)) continue;
        const int distance = std::abs(2 * column - WALK_SAMPLES) + std::abs(2 * row - WALK_SAMPLES);
        if (fallback < 0 || own > fallback || (own == fallback && distance < fallback_distance)) {
          fallback = own, fallback_column = column, fallback_row = row, fallback_distance = distance;
        }
        const bool middle = std::abs(2 * column + 1 - WALK_SAMPLES) < WALK_SAMPLES / 2 &&
                            std::abs(2 * row + 1 - WALK_SAMPLES) < WALK_SAMPLES / 2;
        bool beside = false;
        for (int dy = -1; dy <= 1 && !beside; ++dy) {
          for (int dx = -1; dx <= 1 && !beside; ++dx) {
            const int x = column + dx, y = row + dy;
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= WALK_SAMPLES || y >= WALK_SAMPLES) continue;
            beside = iterations_at(x, y) >= 2 * std::max(own, 1L);
          }
        }
        if (!beside) continue;
        if (middle && (best < 0 || own < best || (own == best && distance < best_distance))) {
          best = own, best_column = column, best_row = row, best_distance = distance;
        }
        if (outer < 0 || own < outer || (own == outer && distance < outer_distance)) {
          outer = own, outer_column = column, outer_row = row, outer_distance = distance;
        }
      }
    }
    if (best < 0) best = outer, best_column = outer_column, best_row = outer_row;
    if (best < 0) best = fallback, best_column = fallback_column, best_row = fallback_row;
    if (best < 0) {
      error = "the view at half width " + decimal_from_mpfr(level.half_width.get(), 3) +
              " is all inside the set at the limit " + std::to_string(level.limit);
      return false;
    }
    // The next level about that sample, 2^-WALK_LEVEL_BITS as wide (no
    // narrower than the end), its centre to the bits its width needs.
    // The iterations a typical escaping sample took: the median's.
    std::nth_element(escaped.begin(), escaped.begin() + escaped.size() / 2, escaped.end());
    const long iterations = static_cast<long>(level.limit) - static_cast<long>(escaped[escaped.size() / 2]);
    BigReal next_width(64);
    mpfr_div_2ui(next_width.get(), level.half_width.get(), WALK_LEVEL_BITS, MPFR_RNDN);
    if (mpfr_less_p(next_width.get(), end_width.get())) mpfr_set(next_width.get(), end_width.get(), MPFR_RNDN);
    const long bits = reference_bits(std::max(0L, -binary_order(next_width.get())) + 16);
    BigReal dx(64), dy(64);
    samples.picture->offset_at(best_column, best_row, dx.get(), dy.get());
    level.center_re.set_bits(std::max<long>(bits, mpfr_get_prec(level.center_re.get())));
    level.center_im.set_bits(std::max<long>(bits, mpfr_get_prec(level.center_im.get())));
    mpfr_add(level.center_re.get(), level.center_re.get(), dx.get(), MPFR_RNDN);
    mpfr_add(level.center_im.get(), level.center_im.get(), dy.get(), MPFR_RNDN);
    level.center_re.set_bits(bits);
    level.center_im.set_bits(bits);
    mpfr_set(level.half_width.get(), next_width.get(), MPFR_RNDN);
    level.limit = static_cast<std::uint32_t>(std::clamp<long>(
        std::max<long>(level.limit, WALK_LIMIT_PER_ITERATION * iterations), 1, static_cast<long>(MOST_DEEP_LIMIT)));
  }
  walk.end = level;
  return true;
}
