// The point iteration for many independent points at once. The renderer
// collects points whose coordinates it has already formed (the coarse pass's
// samples of a block row, the refinement's pixels) and hands them over in
// batches; each point gets exactly the colour of iterate_point, and the work
// is counted as iterate_point_counted counts it.
//
// Where the compiler can build the x87 kernel (ZOOMREEL_X87_BATCH), several
// points run at once on the register stack: the chains of dependent
// operations of different points overlap, while each point keeps its own
// operations, their order and their rounding. Elsewhere every point runs the
// one-point kernel in turn.
#pragma once

#include <cstdint>
#include <span>

#include "arith/extended.h"

// One point: its running coordinates, as the pass has formed them.
struct BatchPoint {
  Extended x;
  Extended y;
};

// The perturbation added to the starting value of every point.
struct BatchPerturbation {
  double re = 0.0;
  double im = 0.0;
};

// Iterates every point of `points` at the limit `iterations` and writes its
// colour to the same position of `colours` (which holds at least as many
// entries). `performed` grows by the iterations the points took, as
// iterate_point_counted counts them: a point that escapes or is caught in a
// cycle counts the iterations it ran, one that reaches the limit counts the
// whole limit. The points are independent; their order changes nothing.
// Throws std::length_error when `colours` is shorter than `points`.
void iterate_points(std::span<const BatchPoint> points, BatchPerturbation perturbation, std::uint16_t iterations,
                    std::span<std::uint8_t> colours, long long& performed);

// The number of points the kernel iterates at once (1 without the x87 kernel).
int point_batch_lanes();
