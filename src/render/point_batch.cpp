#include "render/point_batch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "render/render.h"

namespace {

// The colour of one point, operation for operation iterate_point_counted's,
// with the perturbation as an argument.
std::uint8_t iterate_one(Extended x, Extended y, BatchPerturbation p, std::uint16_t iterations,
                         long long& performed) {
  Extended zr = x + p.re;
  Extended zi = y + p.im;
  Extended sr = zr * zr;
  Extended si = zi * zi;
  std::uint16_t counter = iterations;
  for (int plain = 0; plain < 16; ++plain) {
    --counter;
    if (counter == 0) {
      performed += iterations == 0 ? 65535 : iterations - 1;
      return 0;
    }
    iterate_once(zr, zi, sr, si, x, y);
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return static_cast<std::uint8_t>(counter);
    }
  }
  Extended saved_r = zr;
  Extended saved_i = zi;
  std::uint32_t since_saved = 0;
  std::uint32_t save_after = 1;
  for (;;) {
    --counter;
    if (counter == 0) {
      performed += iterations == 0 ? 65535 : iterations - 1;
      return 0;
    }
    iterate_once(zr, zi, sr, si, x, y);
    if (std::isgreaterequal(si + sr, Extended{ESCAPE_THRESHOLD})) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return static_cast<std::uint8_t>(counter);
    }
    if (zr == saved_r && zi == saved_i) {
      performed += static_cast<std::uint16_t>(iterations - counter);
      return 0;
    }
    if (++since_saved == save_after) {
      saved_r = zr;
      saved_i = zi;
      since_saved = 0;
      save_after += save_after;
    }
  }
}

}  // namespace

#if ZOOMREEL_X87_BATCH

namespace {

constexpr int LANES = 3;

// One lane of the kernel. The first fields are the kernel's, at the offsets
// its instructions name; the rest are the bookkeeping between its runs.
struct alignas(16) Lane {
  Extended t;               // zr * zi of the last iteration
  Extended d;               // sr - si of the last iteration
  Extended x;
  Extended y;
  Extended zr;              // z after the last iteration, stored by the kernel
  Extended zi;
  std::uint64_t saved_sig;  // significand of the saved zr: a cheap first test of a repeat
  std::uint32_t left;       // iterations until the lane needs the bookkeeping
  std::uint8_t escaped;     // 1: the last iteration's |z|^2 reached 9
  std::uint8_t busy;        // 0: the lane idles on a point that never needs anything
  std::uint16_t padding;
  std::uint32_t index;      // the point's position in the batch
  std::uint32_t done;       // iterations the point has taken
  std::uint32_t next_save;  // the iteration after which the state is saved next
  std::uint32_t save_after;
};
static_assert(sizeof(Extended) == 16 && sizeof(Lane) == 128);
static_assert(offsetof(Lane, t) == 0 && offsetof(Lane, d) == 16 && offsetof(Lane, x) == 32 &&
              offsetof(Lane, y) == 48 && offsetof(Lane, zr) == 64 && offsetof(Lane, zi) == 80 &&
              offsetof(Lane, saved_sig) == 96 && offsetof(Lane, left) == 104 && offsetof(Lane, escaped) == 108);

// No zr before the first save is a repeat; this significand (that of the
// smallest denormal) stands for "nothing saved". Matching it by chance only
// costs a look at the lane.
constexpr std::uint64_t NOTHING_SAVED = 1;
constexpr std::uint32_t IDLE_LEFT = 0xFFFFFFFFu;

std::uint64_t significand(const Extended& value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// One iteration of the lane whose t and d are st(0) and st(1), in
// iterate_once's order: zi = (t + t) + Y, zr = d + X, the squares, then the
// next t and d and the sum, which is compared quietly with 9 (a sum that is
// not a number does not escape). zr and zi go to the lane's memory for the
// repeat test. Four registers at most, so three lanes fit the stack.
#define LANE_ITERATION(B)                                     \
  "fadd %%st(0), %%st\n\t"                                    \
  "fldt " B "+48(%[lanes])\n\t"                               \
  "faddp\n\t"                                                 \
  "fxch %%st(1)\n\t"                                          \
  "fldt " B "+32(%[lanes])\n\t"                               \
  "faddp\n\t"                                                 \
  "fld %%st(0)\n\t"                                           \
  "fstpt " B "+64(%[lanes])\n\t"                              \
  "fld %%st(1)\n\t"                                           \
  "fstpt " B "+80(%[lanes])\n\t"                              \
  "fld %%st(0)\n\t"                                           \
  "fmul %%st(0), %%st\n\t"                                    \
  "fld %%st(2)\n\t"                                           \
  "fmul %%st(0), %%st\n\t"                                    \
  "fxch %%st(2)\n\t"                                          \
  "fmulp %%st, %%st(3)\n\t"                                   \
  "fld %%st(1)\n\t"                                           \
  "fadd %%st(1), %%st\n\t"                                    \
  "fxch %%st(1)\n\t"                                          \
  "fsubp %%st, %%st(2)\n\t"                                   \
  "flds %[nine]\n\t"                                          \
  "fxch %%st(1)\n\t"                                          \
  "fucomip %%st(1), %%st\n\t"                                 \
  "setae %%cl\n\t"                                            \
  "fstp %%st(0)\n\t"                                          \
  "fxch %%st(1)\n\t"                                          \
  "movb %%cl, " B "+108(%[lanes])\n\t"                        \
  "orb %%cl, %%dl\n\t"                                        \
  "movq " B "+64(%[lanes]), %%rax\n\t"                        \
  "cmpq " B "+96(%[lanes]), %%rax\n\t"                        \
  "sete %%cl\n\t"                                             \
  "orb %%cl, %%dl\n\t"                                        \
  "decl " B "+104(%[lanes])\n\t"                              \
  "sete %%cl\n\t"                                             \
  "orb %%cl, %%dl\n\t"

// Exchanges the pair st(0), st(1) with the pair st(2), st(3), or with st(4), st(5).
#define SWAP_PAIR_1 "fxch %%st(2)\n\tfxch %%st(1)\n\tfxch %%st(3)\n\tfxch %%st(1)\n\t"
#define SWAP_PAIR_2 "fxch %%st(4)\n\tfxch %%st(1)\n\tfxch %%st(5)\n\tfxch %%st(1)\n\t"

// Runs all three lanes one iteration at a time until one of them escapes,
// repeats the significand of its saved zr or has no iterations left, and
// returns the number of iterations each lane ran. The stack is empty before
// and after.
std::uint32_t run_lanes(Lane* lanes) {
  static const float nine = ESCAPE_THRESHOLD;
  std::uint64_t rounds = 0;
  asm volatile(
      "fldt 256+16(%[lanes])\n\t"
      "fldt 256+0(%[lanes])\n\t"
      "fldt 128+16(%[lanes])\n\t"
      "fldt 128+0(%[lanes])\n\t"
      "fldt 16(%[lanes])\n\t"
      "fldt 0(%[lanes])\n\t"
      "1:\n\t"
      "xorl %%edx, %%edx\n\t"
      LANE_ITERATION("0")
      SWAP_PAIR_1
      LANE_ITERATION("128")
      SWAP_PAIR_2
      LANE_ITERATION("256")
      SWAP_PAIR_2
      SWAP_PAIR_1
      "incq %[rounds]\n\t"
      "testb %%dl, %%dl\n\t"
      "jz 1b\n\t"
      "fstpt 0(%[lanes])\n\t"
      "fstpt 16(%[lanes])\n\t"
      "fstpt 128+0(%[lanes])\n\t"
      "fstpt 128+16(%[lanes])\n\t"
      "fstpt 256+0(%[lanes])\n\t"
      "fstpt 256+16(%[lanes])\n\t"
      : [rounds] "+r"(rounds)
      : [lanes] "r"(lanes), [nine] "m"(nine)
      : "rax", "rcx", "rdx", "cc", "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)",
        "st(7)");
  return static_cast<std::uint32_t>(rounds);
}

#undef LANE_ITERATION
#undef SWAP_PAIR_1
#undef SWAP_PAIR_2

// A point the lanes may take: one whose iteration stays finite until it
// escapes. With coordinates and perturbation of at most the largest double's
// size, no value before the escape exceeds about 2^4200, far inside the
// extended range, so no operation of the lanes can overflow or be invalid.
// Other points (not numbers, infinities, huge values) run the one-point
// kernel, which raises exactly what it always raised.
bool fits_lanes(const BatchPoint& point, BatchPerturbation p) {
  // A quiet comparison: false for a NaN, which raises nothing.
  auto small = [](Extended v) { return std::islessequal(std::fabs(v), Extended{DBL_MAX}); };
  return small(point.x) && small(point.y) && small(p.re) && small(p.im);
}

class Streamer {
 public:
  Streamer(std::span<const BatchPoint> points, BatchPerturbation p, std::uint16_t iterations,
           std::span<std::uint8_t> colours, long long& performed)
      : points_(points),
        p_(p),
        iterations_(iterations),
        most_(iterations == 0 ? 65535u : iterations - 1u),
        colours_(colours),
        performed_(performed) {}

  void run() {
    int busy = 0;
    for (Lane& lane : lanes_) busy += feed(lane);
    while (busy > 0) {
      const std::uint32_t rounds = run_lanes(lanes_);
      for (Lane& lane : lanes_) {
        if (!lane.busy) continue;
        lane.done += rounds;
        if (!settle(lane)) busy -= 1 - feed(lane);
      }
    }
  }

 private:
  // Gives the lane the next point that needs the lanes; points that finish
  // without them are done on the way. Returns whether the lane got a point.
  bool feed(Lane& lane) {
    while (next_ < points_.size()) {
      const std::size_t i = next_++;
      const BatchPoint& point = points_[i];
      if (!fits_lanes(point, p_)) {
        colours_[i] = iterate_one(point.x, point.y, p_, iterations_, performed_);
        continue;
      }
      if (most_ == 0) {  // a limit of 1 allows no iteration
        colours_[i] = 0;
        continue;
      }
      // The start and the first iteration's product and difference, as
      // iterate_point forms them.
      const Extended zr = point.x + p_.re;
      const Extended zi = point.y + p_.im;
      const Extended sr = zr * zr;
      const Extended si = zi * zi;
      lane.t = zr * zi;
      lane.d = sr - si;
      lane.x = point.x;
      lane.y = point.y;
      lane.saved_sig = NOTHING_SAVED;
      lane.escaped = 0;
      lane.busy = 1;
      lane.index = static_cast<std::uint32_t>(i);
      lane.done = 0;
      lane.next_save = 16;
      lane.save_after = 1;
      lane.left = std::min(most_, lane.next_save);
      return true;
    }
    idle(lane);
    return false;
  }

  // A lane without a point iterates z = 0 at c = 0, which stays 0, raises
  // nothing and never asks for attention.
  static void idle(Lane& lane) {
    lane = Lane{};
    lane.saved_sig = NOTHING_SAVED;
    lane.left = IDLE_LEFT;
  }

  // The bookkeeping after the lane's last iteration, in the one-point
  // kernel's order: escape, repeat of the saved state, limit, save. Returns
  // whether the point goes on.
  bool settle(Lane& lane) {
    const std::uint32_t done = lane.done;
    if (lane.escaped) return finish(lane, static_cast<std::uint8_t>(iterations_ - done), done);
    if (done > 16 && lane.zr == saved_r_[&lane - lanes_] && lane.zi == saved_i_[&lane - lanes_]) {
      return finish(lane, 0, done);
    }
    if (done == most_) return finish(lane, 0, most_);
    if (done == lane.next_save) {
      saved_r_[&lane - lanes_] = lane.zr;
      saved_i_[&lane - lanes_] = lane.zi;
      lane.saved_sig = significand(lane.zr);
      lane.next_save = done + lane.save_after;
      lane.save_after += lane.save_after;
    }
    lane.left = std::min(most_, lane.next_save) - done;
    return true;
  }

  bool finish(const Lane& lane, std::uint8_t colour, std::uint32_t iterations) {
    colours_[lane.index] = colour;
    performed_ += iterations;
    return false;
  }

  Lane lanes_[LANES];
  Extended saved_r_[LANES] = {};
  Extended saved_i_[LANES] = {};
  std::span<const BatchPoint> points_;
  std::size_t next_ = 0;
  BatchPerturbation p_;
  std::uint16_t iterations_;
  std::uint32_t most_;  // the iterations a point may take
  std::span<std::uint8_t> colours_;
  long long& performed_;
};

}  // namespace

void iterate_points(std::span<const BatchPoint> points, BatchPerturbation perturbation, std::uint16_t iterations,
                    std::span<std::uint8_t> colours, long long& performed) {
  if (colours.size() < points.size()) throw std::length_error("iterate_points: fewer colours than points");
  Streamer(points, perturbation, iterations, colours, performed).run();
}

int point_batch_lanes() { return LANES; }

#else  // the one-point kernel for every point

void iterate_points(std::span<const BatchPoint> points, BatchPerturbation perturbation, std::uint16_t iterations,
                    std::span<std::uint8_t> colours, long long& performed) {
  if (colours.size() < points.size()) throw std::length_error("iterate_points: fewer colours than points");
  for (std::size_t i = 0; i < points.size(); ++i) {
    colours[i] = iterate_one(points[i].x, points[i].y, perturbation, iterations, performed);
  }
}

int point_batch_lanes() { return 1; }

#endif
