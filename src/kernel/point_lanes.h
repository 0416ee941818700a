// The records of the x87 batch kernel (kernel/point_batch.cpp): a lane, a
// finished point and the control record of a run, laid out at the offsets
// its instructions name, and the values fields take when they mean nothing
// yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "arith/extended.h"

namespace point_lanes {

inline constexpr int LANES = 3;

// One lane of the kernel, and the record of a started point waiting for a
// lane, laid out at the offsets its instructions name. The offsets are
// written in scripts/lane_loop.py alone; the loop it writes checks every one
// against these records, so a field moved here fails to compile until the
// script moves it too. The two countdowns live in general registers while
// the lanes run.
struct alignas(16) Lane {
  Extended t;         // zr * zi of the last iteration
  Extended d;         // sr - si of the last iteration
  Extended scratch;   // where rare code parks a register it needs
  double y[2];        // Y as the sum of two doubles, exactly
  double zr_rounded;  // zr of the last iteration, rounded to double
  double zi_rounded;  // zi likewise
  Extended saved_r;   // the state saved for the repeat test
  Extended saved_i;
  std::uint64_t saved_rounded;  // saved_r rounded to double: the kernel's first test of a repeat
  std::uint32_t until_limit;    // iterations left before the limit
  std::uint32_t until_save;     // iterations until the state is saved again
  std::uint32_t save_interval;  // the iterations between that save and the next
  std::uint8_t escaped;         // 1: the last iteration's |z|^2 reached 9
  std::uint8_t repeated;        // 1: the last iteration's z was the saved one
  std::uint8_t busy;            // 0: the lane idles on a point that never needs anything
  std::uint32_t index;          // the point's position in the batch
  std::uint32_t done;           // iterations the point has taken
  double x_parts[2];            // X as the sum of two doubles, exactly
  std::uint32_t start_round;    // the round of the kernel's run in which the lane took the point
};
static_assert(EXTENDED_IS_X87 && sizeof(Extended) == 16 && sizeof(Lane) == 176,
              "the lanes hold the x87's own format: builds without it run the one-point kernel");
// The loop (kernel/lane_loop.inc) checks every offset it names, and the
// sizes of the three records.

// A point that finished inside the kernel: its position in the batch, the
// iterations it took, and how it ended (neither flag: at its limit).
struct Result {
  std::uint32_t index;
  std::uint32_t done;
  std::uint8_t escaped;
  std::uint8_t repeated;
  std::uint8_t unused[6];
};

// What the kernel's run shares with its caller: the records waiting for a
// lane (a lane whose point is done takes the next at once, without leaving
// the kernel), the list the finished points go on, the lanes still busy,
// whether more points wait outside the queue, and Y where all three lanes
// share it (whole, and as the two doubles the records hold).
struct Control {
  const Lane* next;
  const Lane* end;
  Result* results;
  std::uint32_t busy_lanes;
  std::uint32_t more;
  double shared_parts[2];
  Extended shared_y;
};

// Before the first save nothing is a repeat: no rounded zr (never a NaN in
// the lanes) has these bits, whatever its sign.
inline constexpr std::uint64_t NOTHING_SAVED = 0x7FF8000000000001u;
inline constexpr std::uint32_t NEVER = 0xFFFFFFFFu;

}  // namespace point_lanes
