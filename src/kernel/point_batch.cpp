#include "kernel/point_batch.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#if ZOOMREEL_X87_BATCH

#include "kernel/lane_loop.inc"
#include "kernel/point_lanes.h"

namespace {

using namespace point_lanes;

std::atomic<bool> lanes_enabled{true};

// The iterations a point runs by itself before it takes a lane; fewer than
// the plain iterations before the first save, which the lanes make.
constexpr std::uint32_t FIRST_ALONE = 2;
static_assert(FIRST_ALONE < static_cast<std::uint32_t>(PLAIN_STEPS));

// The lanes' loop (kernel/lane_loop.inc, written by scripts/lane_loop.py)
// runs one iteration of each lane per round, the pairs t, d of the three
// lanes on the stack, from the top: lane 0's t and d, lane 1's, lane 2's.
// Each iteration is iterate_once's, operation for operation: zi = (t + t) +
// Y and zr = d + X, with X and Y rebuilt exactly from two doubles each (one
// 80-bit load costs more than a load and an addition); the repeat test of
// the new z against the saved one, and the save when one is due; the
// countdown to the limit; the squares and the next t = zr * zi with a single
// register copy; the escape test, and d = sr - si. While zr and zi, rounded
// to double, are both below 2 in magnitude (bit 62 of neither is set), the
// squares are below 4 each and their sum below 9 for certain, so the sum is
// skipped; otherwise it is formed and compared with 9 as always (no value in
// the lanes is ever a NaN). The repeat test first compares zr rounded to
// double with the saved zr rounded alike, sign aside; only when these agree
// are zr and zi compared with the saved values themselves. Everything rare
// runs out of line, so that the common path has no taken branch. At the end
// of its iteration a lane whose point is done (it escaped, repeated its saved
// state or reached its limit) puts the point's result on the control
// record's list and takes the next record of the queue, t and d replacing
// the old pair in place. Where the three points share Y, Y stays on the
// stack below the pairs instead (and is dropped after the pairs are stored).

// Loads the pairs, lane 0's on top; runs rounds until the lanes must stop
// (the top bit of dl; the lower bits say which lane's point is done within
// a round); stores the pairs back.
#define LANE_LOOP(ROUND, RARE) \
  LANE_PAIRS_LOAD              \
  "xorl %%edx, %%edx\n\t"      \
  ".Lround_%=:\n\t" ROUND      \
  "incq %[rounds]\n\t"         \
  "testb %%dl, %%dl\n\t"       \
  "jz .Lround_%=\n\t" LANE_PAIRS_STORE "jmp .Ldone_%=\n\t" RARE ".Ldone_%=:\n\t"

#define LANE_OPERANDS                                                                                \
  : [rounds] "+r"(rounds), [limit0] "+r"(lanes[0].until_limit), [limit1] "+r"(lanes[1].until_limit),      \
    [limit2] "+r"(lanes[2].until_limit), [save0] "+r"(lanes[0].until_save),                              \
    [save1] "+r"(lanes[1].until_save), [save2] "+r"(lanes[2].until_save)                                 \
  : [lanes] "r"(lanes), [control] "r"(control), [nine] "m"(nine)                                          \
  : "rax", "rcx", "rdx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// The records have the offsets, and the constants the values, that the
// loop's instructions name.
LANE_LAYOUT_CHECKS;

// Runs the three lanes, each taking the next record of the queue as its
// point is done, until the queue runs out of records and one lane is left
// busy or more points wait to enter the queue. Returns the number of rounds
// run. The stack is empty before and after.
std::uint32_t run_lanes(Lane* lanes, Control* control) {
  static const float nine = ESCAPE_THRESHOLD;
  std::uint64_t rounds = 0;
  asm volatile(LANE_LOOP(LANES_ROUND, LANES_RARE) LANE_OPERANDS);
  return static_cast<std::uint32_t>(rounds);
}

// The same for three points with one Y, the control record's; these stop
// as soon as a lane takes a point with another Y, or has none to take.
std::uint32_t run_lanes_shared_y(Lane* lanes, Control* control) {
  static const float nine = ESCAPE_THRESHOLD;
  std::uint64_t rounds = 0;
  asm volatile(SHARED_Y_LOAD LANE_LOOP(SHARED_Y_ROUND, SHARED_Y_RARE) "fstp %%st(0)\n\t" LANE_OPERANDS);
  return static_cast<std::uint32_t>(rounds);
}

#undef LANE_LOOP
#undef LANE_OPERANDS

// The lanes rebuild X and Y from two doubles each, whose sum in the extended
// format is the value, bit for bit: its rounding to double and the rest. A
// zero rest takes the sign of the zero it is added to.
bool split(Extended value, double (&parts)[2]) {
  parts[0] = static_cast<double>(value);
  const Extended rest = value - parts[0];
  parts[1] = rest == 0 ? parts[0] * 0.0 : static_cast<double>(rest);
  const Extended rebuilt = Extended{parts[0]} + Extended{parts[1]};
  return std::memcmp(&rebuilt, &value, 10) == 0;
}

// The largest coordinate or perturbation the lanes take: with these no value
// before the escape exceeds about 2^420, far inside the double range, so
// that no operation of the lanes (nor the rounding of a value to double) can
// overflow or be invalid. Other points (not numbers, infinities, huge values)
// run the one-point kernel, which raises exactly what it always raised.
constexpr Extended LARGEST_INPUT = 0x1p100;

// Quiet comparisons: false for a NaN, which raises nothing.
bool fits_lanes(Extended v) { return std::islessequal(std::fabs(v), LARGEST_INPUT); }

// The records a run of the lanes may take before it stops for more.
constexpr std::size_t QUEUE = 32;

// The bytes of a record a lane takes over.
constexpr std::size_t TAKEN = offsetof(Lane, start_round);

// Streams the points through the lanes: a lane whose point is done takes
// the next point at once, from a queue of points already started.
class Streamer {
 public:
  Streamer(const PointInputs& in, std::span<const BatchPoint> points, std::span<PointOutcome> outcomes)
      : in_(in),
        most_(static_cast<std::uint32_t>(effective_limit(in.limit) - 1)),
        perturbation_fits_(fits_lanes(in.param_re) && fits_lanes(in.param_im)),
        points_(points),
        outcomes_(outcomes) {}

  void run() {
    for (Lane& lane : lanes_) take(lane);
    // A lane left alone would cost a whole round of the lanes per
    // iteration: its point goes on by itself.
    while (busy() > 1) {
      refill();
      Control control{queue_ + head_,
                      queue_ + count_,
                      results_,
                      static_cast<std::uint32_t>(busy()),
                      next_ < points_.size(),
                      {},
                      {}};
      for (Lane& lane : lanes_) lane.start_round = 0;
      const std::uint32_t rounds =
          share_y(control) ? run_lanes_shared_y(lanes_, &control) : run_lanes(lanes_, &control);
      head_ = static_cast<std::size_t>(control.next - queue_);
      for (const Result* r = results_; r < control.results; ++r) settle(*r);
      for (Lane& lane : lanes_) {
        if (lane.busy) {
          lane.done += rounds - lane.start_round;
        } else {
          take(lane);
        }
      }
    }
    for (Lane& lane : lanes_) {
      if (lane.busy) outcomes_[lane.index] = go_on_alone(lane);
    }
  }

 private:
  int busy() const { return lanes_[0].busy + lanes_[1].busy + lanes_[2].busy; }

  // Whether the three lanes hold points with one Y: the lanes then keep it
  // on the stack, one addition and two loads fewer per iteration.
  bool share_y(Control& control) const {
    if (busy() < LANES) return false;
    for (const Lane& lane : lanes_) {
      if (std::memcmp(&lane.y, &lanes_[0].y, sizeof lane.y) != 0) return false;
    }
    std::memcpy(&control.shared_parts, &lanes_[0].y, sizeof control.shared_parts);
    std::memcpy(&control.shared_y, &points_[lanes_[0].index].y, sizeof control.shared_y);
    return true;
  }

  // Gives the lane the next record of the queue, if there is one.
  void take(Lane& lane) {
    if (head_ == count_) refill();
    if (head_ == count_) {
      idle(lane);
      return;
    }
    std::memcpy(static_cast<void*>(&lane), &queue_[head_++], TAKEN);
  }

  // Moves the records not yet taken to the front of the queue and fills it
  // with the next points that need the lanes; points that finish without
  // them are done on the way.
  void refill() {
    std::memmove(static_cast<void*>(queue_), &queue_[head_], (count_ - head_) * sizeof(Lane));
    count_ -= head_;
    head_ = 0;
    while (count_ < QUEUE && next_ < points_.size()) {
      const std::size_t i = next_++;
      const BatchPoint& point = points_[i];
      if (!perturbation_fits_ || !fits_lanes(point.x) || !fits_lanes(point.y)) {
        outcomes_[i] = point_outcome(in_, point.x, point.y);
        continue;
      }
      Lane& record = queue_[count_];
      if (!start(point, i, record)) continue;
      if (!split(point.y, record.y) || !split(point.x, record.x_parts)) {
        outcomes_[i] = go_on_alone(record);
        continue;
      }
      ++count_;
    }
  }

  // The start and the first iterations of point i, as point_outcome runs
  // them: most points that escape at all escape within them, and they would
  // cost the lanes more to take on and give back than to iterate. Returns
  // false when the point is done; otherwise the record holds it, ready for
  // its next iteration.
  bool start(const BatchPoint& point, std::size_t i, Lane& record) {
    Extended zr = point.x + in_.param_re;
    Extended zi = point.y + in_.param_im;
    Extended sr = zr * zr;
    Extended si = zi * zi;
    std::uint32_t done = 0;
    for (; done < FIRST_ALONE; ++done) {
      if (done == most_) {
        outcomes_[i] = PointOutcome{0, static_cast<std::uint16_t>(most_)};
        return false;
      }
      iterate_once(zr, zi, sr, si, point.x, point.y);
      if (escaped(sr, si)) {
        outcomes_[i] =
            PointOutcome{static_cast<std::uint16_t>(in_.limit - (done + 1)), static_cast<std::uint16_t>(done + 1)};
        return false;
      }
    }
    if (done == most_) {
      outcomes_[i] = PointOutcome{0, static_cast<std::uint16_t>(most_)};
      return false;
    }
    record.t = zr * zi;
    record.d = sr - si;
    record.saved_rounded = NOTHING_SAVED;
    record.until_limit = most_ - done;
    record.until_save = PLAIN_STEPS - done;
    record.save_interval = 1;
    record.escaped = 0;
    record.repeated = 0;
    record.busy = 1;
    record.index = static_cast<std::uint32_t>(i);
    record.done = done;
    return true;
  }

  // A lane without a point iterates z = 0 at c = 0, which stays 0, raises
  // nothing and never asks for attention.
  // Only the fields the lanes read are set: clearing the whole lane costs
  // more than a short batch's points.
  static void idle(Lane& lane) {
    lane.t = 0;
    lane.d = 0;
    lane.x_parts[0] = lane.x_parts[1] = 0;
    lane.y[0] = lane.y[1] = 0;
    lane.saved_rounded = NOTHING_SAVED;
    lane.until_limit = NEVER;
    lane.until_save = NEVER;
    lane.save_interval = 1;
    lane.escaped = 0;
    lane.repeated = 0;
    lane.busy = 0;
  }

  // The outcome of a point the lanes finished: point_outcome's counts, the
  // iterations run, or the whole limit.
  void settle(const Result& r) {
    const auto done = static_cast<std::uint16_t>(r.done);
    if (r.escaped) {
      outcomes_[r.index] = {static_cast<std::uint16_t>(in_.limit - done), done};
    } else if (r.repeated) {
      outcomes_[r.index] = {0, done};
    } else {
      outcomes_[r.index] = {0, static_cast<std::uint16_t>(most_)};
    }
  }

  // The rest of a lane's point, iteration for iteration as the lanes would
  // have gone on: zi = (t + t) + Y, zr = d + X, the squares, the escape
  // test, the repeat test and the save when one is due.
  PointOutcome go_on_alone(const Lane& lane) const {
    const BatchPoint& point = points_[lane.index];
    const Extended x = point.x, y = point.y;
    Extended t = lane.t, d = lane.d;
    // Before the first save the lane's saved fields hold nothing; they are
    // not even loaded then.
    bool saved = lane.saved_rounded != NOTHING_SAVED;
    Extended saved_r = saved ? lane.saved_r : 0, saved_i = saved ? lane.saved_i : 0;
    std::uint32_t until_limit = lane.until_limit, until_save = lane.until_save;
    std::uint32_t interval = lane.save_interval, done = lane.done;
    for (;;) {
      if (until_limit == 0) return PointOutcome{0, static_cast<std::uint16_t>(most_)};
      t = t + t;
      const Extended zi = t + y;
      const Extended zr = d + x;
      const Extended sr = zr * zr;
      const Extended si = zi * zi;
      --until_limit;
      ++done;
      if (escaped(sr, si)) {
        return PointOutcome{static_cast<std::uint16_t>(in_.limit - done), static_cast<std::uint16_t>(done)};
      }
      if (saved && zr == saved_r && zi == saved_i) return PointOutcome{0, static_cast<std::uint16_t>(done)};
      if (--until_save == 0) {
        saved_r = zr;
        saved_i = zi;
        saved = true;
        until_save = interval;
        interval += interval;
      }
      t = zr * zi;
      d = sr - si;
    }
  }

  Lane lanes_[LANES];  // each set by take before the lanes run
  Lane queue_[QUEUE];  // points started, waiting for a lane: [head_, count_)
  std::size_t head_ = 0, count_ = 0;
  Result results_[QUEUE + LANES];  // the points a run of the lanes finished
  const PointInputs in_;
  const std::uint32_t most_;  // the iterations a point may take
  const bool perturbation_fits_;
  std::span<const BatchPoint> points_;
  std::size_t next_ = 0;
  std::span<PointOutcome> outcomes_;
};

}  // namespace

void point_outcomes(const PointInputs& in, std::span<const BatchPoint> points, std::span<PointOutcome> outcomes) {
  if (outcomes.size() < points.size()) throw std::length_error("point_outcomes: fewer outcomes than points");
  if (!lanes_enabled.load(std::memory_order_relaxed)) {
    for (std::size_t i = 0; i < points.size(); ++i) outcomes[i] = point_outcome(in, points[i].x, points[i].y);
    return;
  }
  Streamer(in, points, outcomes).run();
}

int point_batch_lanes() { return lanes_enabled.load(std::memory_order_relaxed) ? LANES : 1; }

void set_point_lanes(bool enabled) { lanes_enabled.store(enabled, std::memory_order_relaxed); }

#else  // point_outcome for every point

void point_outcomes(const PointInputs& in, std::span<const BatchPoint> points, std::span<PointOutcome> outcomes) {
  if (outcomes.size() < points.size()) throw std::length_error("point_outcomes: fewer outcomes than points");
  for (std::size_t i = 0; i < points.size(); ++i) outcomes[i] = point_outcome(in, points[i].x, points[i].y);
}

int point_batch_lanes() { return 1; }

void set_point_lanes(bool) {}

#endif
