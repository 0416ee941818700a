// A tile of an exponential strip's rows, computed with the inside of the
// set filled from its edge (see zoom_strip.h for the strip).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/point_batch.h"
#include "reel/strip_plan.h"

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
  void want(int r, int a);  // sample (r, a) to be computed by the next compute(), unless known
  void compute();
  void rectangle(int top, int left, int rows, int angles);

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
