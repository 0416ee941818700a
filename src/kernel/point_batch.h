// The point kernel for many independent points at once. A renderer collects
// points whose coordinates it has already formed (the coarse pass's samples,
// the refinement's pixels, the rows of a still) and hands them over in
// batches; every point gets exactly point_outcome's outcome: its counter, so
// plain_point_colour's colour, and the same count of performed iterations.
//
// Where the compiler can build the x87 kernel (ZOOMREEL_X87_BATCH), several
// points run at once on the register stack: the chains of dependent
// operations of different points overlap, while each point keeps its own
// operations, their order and their rounding. Elsewhere every point runs
// point_outcome in turn.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

#include "arith/extended.h"
#include "kernel/point_kernel.h"

// One point: its running coordinates, as the pass has formed them.
struct BatchPoint {
  Extended x;
  Extended y;
};

// Sets a point from coordinates held elsewhere, byte for byte: an
// assignment of the extended values would go through the x87 stack, whose
// 80-bit loads and stores cost more than the iterations of a point that
// escapes at once.
inline void set_point(BatchPoint& point, const Extended& x, const Extended& y) {
  std::memcpy(&point.x, &x, sizeof x);
  std::memcpy(&point.y, &y, sizeof y);
}

// Iterates every point of `points` with the perturbation and limit of `in`
// and writes its outcome to the same position of `outcomes`, which must hold
// at least as many entries (std::length_error otherwise, before anything is
// written). The points are independent; their order changes nothing.
void point_outcomes(const PointInputs& in, std::span<const BatchPoint> points, std::span<PointOutcome> outcomes);

// The number of points the kernel iterates at once (1 without the x87 kernel,
// or while its lanes are turned off).
int point_batch_lanes();

// Turns the lanes of the x87 kernel off (false) or back on (true, as the
// program starts): while they are off, point_outcomes runs point_outcome on
// each point in turn, as a build without them does; the outcomes are the
// same. Benchmarks time the renderer on the one-point kernel with it. Not
// meant to be called while points are being computed.
void set_point_lanes(bool enabled);

// Below this many points a batch is no quicker than point_outcome point by
// point: the lanes without a point idle.
inline constexpr std::size_t SHORTEST_USEFUL_BATCH = 3;
