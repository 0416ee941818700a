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
// threads and on every machine. Frames whose half extents are below what
// the extended format holds (with the squares of their steps) take the
// wide-exponent numbers instead, for the differences, the reference and the
// table alike, with the same steps in the same order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "arith/extended.h"
#include "deep/bla_table.h"
#include "deep/deep_view.h"
#include "deep/reference_orbit.h"
#include "deep/wide.h"

// Where the extended format holds a frame's pixel steps and their squares:
// half extents of 2^-7870 (about 1e-2369) and more. Deeper frames take the
// wide-exponent numbers.
bool deep_frame_in_extended_range(const DeepFrame& frame);

// The most bytes a picture of the frame holds for its reference orbit and
// bilinear table at once, from its limit alone (an orbit that escapes early
// takes less): limit + 1 orbit points, about one table step and order per
// iteration, the first radii and, while the table is made, the runs of its
// first level, half a step per iteration each.
std::uint64_t deep_frame_bytes(const DeepFrame& frame);
// The largest limit whose frame like this one holds at most `bytes`; 0 where
// none does.
std::uint32_t deep_limit_within(const DeepFrame& frame, std::uint64_t bytes);

class DeepPicture {
 public:
  // The reference orbit and its table for a width x height picture of the
  // frame (at most 2^15 on a side).
  DeepPicture(const DeepFrame& frame, int width, int height);
  // The same in the wide-exponent numbers whatever the depth (where the
  // extended format holds the frame too, both draw the same picture).
  struct AlwaysWide {};
  DeepPicture(const DeepFrame& frame, int width, int height, AlwaysWide);

  // Whether the frame takes the wide-exponent numbers.
  bool wide() const { return wide_; }

  // The pixel's difference from the centre: column k, row r. By default the
  // ideal point, as the explorer's mapping puts it (the left edge at centre -
  // half width, steps of 2 half width / width across, the top at centre +
  // half height); use_samples sets others. The extended ones are for frames
  // that are not wide().
  Extended offset_re(int column) const { return columns_[static_cast<std::size_t>(column)]; }
  Extended offset_im(int row) const { return rows_[static_cast<std::size_t>(row)]; }
  // Other sample points for a frame that is not wide(): columns[k] for
  // column k, rows[r] for row r (width and height of them), as differences
  // from the centre.
  void use_samples(std::vector<Extended> columns, std::vector<Extended> rows);
  Wide wide_offset_re(int column) const;
  Wide wide_offset_im(int row) const;

  // The counter for the point centre + (dx, dy): 0 inside. The extended
  // one is for frames that are not wide(), the wide one for frames that are.
  std::uint32_t counter(Extended dx, Extended dy) const;
  std::uint32_t counter(const Wide& dx, const Wide& dy) const;
  // The counter of the pixel in column k, row r, and its difference from
  // the centre exactly.
  std::uint32_t counter_at(int column, int row) const;
  // Its colour: the counter turned by the frame's colour_turn, low 8 bits;
  // 0 inside.
  std::uint8_t colour_at(int column, int row) const {
    const std::uint32_t n = counter_at(column, row);
    return n == 0 ? 0 : static_cast<std::uint8_t>(n + colour_turn_);
  }
  void offset_at(int column, int row, mpfr_ptr dx, mpfr_ptr dy) const;

  // Colours of rows first .. first + count - 1 (the counter turned by the
  // frame's colour_turn, low 8 bits; 0 inside), count x width bytes, over
  // `threads` threads; rows_done counts finished rows.
  void render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) const;

  long reference_length() const { return wide_ ? wide_orbit_.length() : orbit_.length(); }
  double reference_seconds() const { return reference_seconds_; }
  std::size_t bla_entries() const { return wide_ ? wide_table_->entries() : table_->entries(); }
  // The bytes the reference orbit and the bilinear table hold: they grow
  // with the limit (or the orbit's length) alone, not with the picture.
  std::size_t reference_bytes() const { return wide_ ? wide_orbit_.bytes() : orbit_.bytes(); }
  std::size_t table_bytes() const { return wide_ ? wide_table_->bytes() : table_->bytes(); }
  std::uint32_t limit() const { return limit_; }

 private:
  DeepPicture(const DeepFrame& frame, int width, int height, bool wide);
  template <class T>
  std::uint32_t counter_of(const BasicReferenceOrbit<T>& orbit, const BasicBlaTable<T>& table, T cr, T ci) const;
  template <class T>
  void render_rows(const std::vector<T>& columns, int first, int count, int threads, std::atomic<long>* rows_done,
                   std::uint8_t* out) const;

  int width_, height_;
  std::uint32_t limit_;
  std::uint8_t colour_turn_;
  bool wide_;
  Extended half_width_, half_height_;
  std::vector<Extended> columns_, rows_;  // the samples, where not wide_
  Wide wide_half_width_, wide_half_height_;
  ReferenceOrbit orbit_;
  WideReferenceOrbit wide_orbit_;
  std::unique_ptr<BlaTable> table_;
  std::unique_ptr<WideBlaTable> wide_table_;
  double reference_seconds_ = 0;
};

// The colours of a whole picture.
std::vector<std::uint8_t> render_deep_picture(const DeepFrame& frame, int width, int height, int threads,
                                              std::atomic<long>* rows_done = nullptr);
