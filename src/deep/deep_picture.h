// The deep path: pictures of views below the extended format's spacing,
// by perturbation about one reference orbit. Each pixel iterates its
// difference z from the reference in the extended format,
//   z <- (2 Z_m + z) z + c,
// and tests the explorer's escape rule on Z_m + z. When |Z_m + z| < |z|, or
// the reference has ended, the pixel takes Z_m + z as its z and goes on from
// Z_0 = 0 (which is exact, and keeps one reference good for every pixel).
// Runs of iterations that are linear for this pixel are taken at once from
// the bilinear table. Counting and colours are the explorer's: z starts at
// c, every iteration counts the counter down from the limit N, the first
// |z|^2 >= 9 ends it, and the colour is the counter's low 8 bits (0 inside).
//
// Every number a pixel uses is formed in the extended format from the
// frame alone, in one order, so the picture is the same for any number of
// threads and on every machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "arith/extended.h"
#include "deep/bla_table.h"
#include "deep/deep_view.h"
#include "deep/reference_orbit.h"

// Where the extended format holds a frame's pixel steps and their squares:
// steps of 2^-8000 and more.
bool deep_frame_in_extended_range(const DeepFrame& frame, int width, int height);

class DeepPicture {
 public:
  // The reference orbit and its table for a width x height picture of the
  // frame (at most 2^15 on a side).
  DeepPicture(const DeepFrame& frame, int width, int height);

  // The pixel's difference from the centre: column k, row r, as the
  // explorer's mapping puts it (the left edge at centre - half width, steps
  // of 2 half width / width across, the top at centre + half height).
  Extended offset_re(int column) const;
  Extended offset_im(int row) const;

  // The counter for the point centre + (dx, dy): 0 inside.
  std::uint32_t counter(Extended dx, Extended dy) const;

  // Colours of rows first .. first + count - 1 (the counter turned by the
  // frame's colour_turn, low 8 bits; 0 inside), count x width bytes, over
  // `threads` threads; rows_done counts finished rows.
  void render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) const;

  const ReferenceOrbit& reference() const { return orbit_; }
  double reference_seconds() const { return reference_seconds_; }
  std::size_t bla_entries() const { return table_->entries(); }
  std::uint32_t limit() const { return limit_; }

 private:
  int width_, height_;
  std::uint32_t limit_;
  std::uint8_t colour_turn_;
  Extended half_width_, half_height_;
  ReferenceOrbit orbit_;
  std::unique_ptr<BlaTable> table_;
  double reference_seconds_ = 0;
};

// The colours of a whole picture.
std::vector<std::uint8_t> render_deep_picture(const DeepFrame& frame, int width, int height, int threads,
                                              std::atomic<long>* rows_done = nullptr);
