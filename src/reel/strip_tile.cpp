/*
 * Computes one tile of iteration counts while iterating as few samples as it can. rectangle()
 * queues samples through want(), compute() runs the queue as one batch and empties it, and the
 * counts on the edge then decide whether the interior is filled with 0, the mark for inside, or
 * split in four. A sample's count can be read only after the compute() that follows its want().
 */
#include "reel/strip_tile.h"

#include <cmath>

void StripTile::want(int r, int a) {
  const std::size_t at = static_cast<std::size_t>(r * angles_ + a);
  if (known_[at]) return;
  // Set when queued, not when computed, so that corners and the middle lines shared by quarters
  // enter a batch once.
  known_[at] = 1;
  const double radius = std::exp(static_cast<double>(first_row_ + r) * g_.ring_step);
  const Extended x = g_.fixed_x + Extended{radius * cosines_[first_angle_ + a]};
  const Extended y = g_.fixed_y + Extended{radius * sines_[first_angle_ + a]};
  points_.emplace_back();
  set_point(points_.back(), x, y);
  places_.push_back(at);
}

void StripTile::compute() {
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

void StripTile::rectangle(int top, int left, int rows, int angles) {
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
  // With 32 angles, before is 17 and after is 16, both counting the shared line: 17 + 16 - 1 = 32.
  // Above 4 both parts are smaller than the whole, so the recursion ends.
  const int before = angles / 2 + 1, after = angles - before + 1;
  rectangle(top, left, upper, before);
  rectangle(top, left + before - 1, upper, after);
  rectangle(top + upper - 1, left, lower, before);
  rectangle(top + upper - 1, left + before - 1, lower, after);
}
