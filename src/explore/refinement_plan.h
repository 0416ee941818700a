// What the parallel engine's passes share (explore/parallel_render.cpp): the
// rectangle, the lists of refinement jobs, and the walk that lists them.
#pragma once

#include <vector>

#include "arith/extended.h"
#include "kernel/frame.h"
#include "kernel/point_batch.h"
#include "kernel/thread_owned_lock.h"

namespace parallel_engine {

inline constexpr int WIDEST_PARALLEL_ROW = FRAME_WIDTH / 2;  // blocks

struct Rectangle {
  Frame* frame;
  long first;  // offset of the top-left sample
  int across;  // blocks per block row
  int down;    // block rows
};

inline long sample_offset(const Rectangle& r, int i, int j) { return r.first + 2L * i * FRAME_WIDTH + 2L * j; }

// One pixel of the refinement, with the point the pass computes it at.
struct RefineJob {
  BatchPoint point;
  long offset;
  long then;  // index into the waiting jobs, or -1
};

// The top-right pixel of a 160-block row's last block, computed only if the
// pixel its job refines comes out different from that block's sample.
struct WaitingJob {
  Extended x;
  Extended y;
  long offset;
  std::uint8_t sample;
};

struct Workspace {
  ThreadOwnedLock lock;           // one parallel render at a time
  std::vector<Extended> columns;  // X of each block column's sample
  std::vector<Extended> rows;     // Y of each block row's sample
  std::vector<RefineJob> jobs;
  std::vector<WaitingJob> waiting;
};

// Walks the refinement pass in its own order and lists the pixels it computes
// in w.jobs (and w.waiting); with publish, each block row's jobs are
// published to the running batch as soon as the row is walked.
void plan_refinement(const Rectangle& r, double x_step, double y_step, bool publish, Workspace& w);

}  // namespace parallel_engine
