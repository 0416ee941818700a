// The deep path's oracle: a pixel's point iterated directly in MPFR, with no
// perturbation, no table and no rebasing, at a precision that is checked to
// be enough (the same count at that precision and at 128 bits more).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "deep/deep_picture.h"
#include "deep/mpfr_bridge.h"

// The counter of the point centre + (dx, dy) at `bits` of precision, counted
// as the explorer counts: z starts at c, the first |z|^2 >= 9 after an
// iteration ends it, the counter runs down from `limit`, 0 inside.
inline std::uint32_t oracle_counter(const DeepFrame& frame, mpfr_srcptr dx, mpfr_srcptr dy, std::uint32_t limit,
                                    long bits) {
  BigReal cr(bits), ci(bits), zr(bits), zi(bits), sr(bits), si(bits), t(bits);
  mpfr_add(cr.get(), frame.center_re.get(), dx, MPFR_RNDN);
  mpfr_add(ci.get(), frame.center_im.get(), dy, MPFR_RNDN);
  mpfr_set(zr.get(), cr.get(), MPFR_RNDN);
  mpfr_set(zi.get(), ci.get(), MPFR_RNDN);
  mpfr_sqr(sr.get(), zr.get(), MPFR_RNDN);
  mpfr_sqr(si.get(), zi.get(), MPFR_RNDN);
  for (std::uint32_t n = 2; n <= limit; ++n) {
    mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), t.get(), ci.get(), MPFR_RNDN);
    mpfr_sub(t.get(), sr.get(), si.get(), MPFR_RNDN);
    mpfr_add(zr.get(), t.get(), cr.get(), MPFR_RNDN);
    mpfr_sqr(sr.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(si.get(), zi.get(), MPFR_RNDN);
    mpfr_add(t.get(), sr.get(), si.get(), MPFR_RNDN);
    if (mpfr_cmp_ui(t.get(), 9) >= 0) return limit - n + 1;
  }
  return 0;
}

// The oracle's count where two precisions agree on it; -1 where they do not
// (the pixel is then left out of the comparison).
inline long sure_oracle_counter(const DeepFrame& frame, mpfr_srcptr dx, mpfr_srcptr dy, std::uint32_t limit) {
  const long step_bits = -std::min(binary_order(frame.half_width.get()), binary_order(frame.half_height.get()));
  const long bits = std::max(0L, step_bits) + 128;
  const std::uint32_t a = oracle_counter(frame, dx, dy, limit, bits);
  const std::uint32_t b = oracle_counter(frame, dx, dy, limit, bits + 128);
  return a == b ? static_cast<long>(a) : -1;
}

// Whether the pixel's count depends on bits more than 64 past the picture's
// step: direct iteration at that precision misses the sure count. Its orbit
// then magnifies its last bits so much (near the boundary, over hundreds of
// thousands of iterations) that no method with 64-bit differences can place
// its escape.
inline bool beyond_64_bits(const DeepFrame& frame, mpfr_srcptr dx, mpfr_srcptr dy, std::uint32_t limit, long sure) {
  const long step_bits = -std::min(binary_order(frame.half_width.get()), binary_order(frame.half_height.get()));
  return static_cast<long>(oracle_counter(frame, dx, dy, limit, std::max(0L, step_bits) + 64)) != sure;
}

// How the deep path's counters compare with the oracle's over a grid of
// pixels.
struct OracleTally {
  long sampled = 0;    // pixels the oracle decided
  long undecided = 0;  // pixels whose two precisions disagree
  long beyond = 0;     // pixels the deep path misses that are beyond_64_bits (left out of the rest)
  long equal = 0;
  long off_by_one = 0;
  long worst = 0;           // largest difference
  long largest_region = 0;  // largest 4-connected group of differing pixels
};

// Every pixel of a width x height picture of the frame (keep it small: the
// oracle costs a full MPFR iteration per pixel), limit the frame's.
inline OracleTally compare_with_oracle(const DeepFrame& frame, int width, int height, int threads = 4) {
  const DeepPicture picture(frame, width, height);
  std::vector<long> diff(static_cast<std::size_t>(width) * height, 0);
  std::vector<long> sure(diff.size(), 0);
  std::vector<char> beyond(diff.size(), 0);
  std::atomic<long> next{0};
  const auto work = [&] {
    for (long i; (i = next.fetch_add(1)) < static_cast<long>(diff.size());) {
      const int k = static_cast<int>(i % width), r = static_cast<int>(i / width);
      BigReal dx(64), dy(64);  // the pixel's offsets exactly: 64 bits
      picture.offset_at(k, r, dx.get(), dy.get());
      const long expected = sure_oracle_counter(frame, dx.get(), dy.get(), frame.limit);
      const long got = picture.counter_at(k, r);
      sure[static_cast<std::size_t>(i)] = expected;
      diff[static_cast<std::size_t>(i)] = expected < 0 ? 0 : (got > expected ? got - expected : expected - got);
      if (diff[static_cast<std::size_t>(i)] != 0 && beyond_64_bits(frame, dx.get(), dy.get(), frame.limit, expected)) {
        beyond[static_cast<std::size_t>(i)] = 1;
        diff[static_cast<std::size_t>(i)] = 0;
      }
    }
  };
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (auto& worker : workers) worker.join();
  OracleTally tally;
  std::vector<char> seen(diff.size(), 0);
  for (std::size_t i = 0; i < diff.size(); ++i) {
    if (sure[i] < 0) {
      ++tally.undecided;
      continue;
    }
    ++tally.sampled;
    if (beyond[i]) {
      ++tally.beyond;
      continue;
    }
    if (diff[i] == 0) ++tally.equal;
    if (diff[i] == 1) ++tally.off_by_one;
    tally.worst = std::max(tally.worst, diff[i]);
    if (diff[i] == 0 || seen[i]) continue;
    // The region of differing pixels this one belongs to.
    long size = 0;
    std::vector<std::size_t> stack{i};
    seen[i] = 1;
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      ++size;
      const int k = static_cast<int>(p % width), r = static_cast<int>(p / width);
      const int nk[4] = {k - 1, k + 1, k, k}, nr[4] = {r, r, r - 1, r + 1};
      for (int j = 0; j < 4; ++j) {
        if (nk[j] < 0 || nk[j] >= width || nr[j] < 0 || nr[j] >= height) continue;
        const std::size_t q = static_cast<std::size_t>(nr[j]) * width + nk[j];
        if (!seen[q] && diff[q] != 0) seen[q] = 1, stack.push_back(q);
      }
    }
    tally.largest_region = std::max(tally.largest_region, size);
  }
  return tally;
}
