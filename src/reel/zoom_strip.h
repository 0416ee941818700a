// Frames of a steady zoom about one point, made from an exponential
// (log-polar) strip. Every frame of such a zoom is the frame before it
// scaled about the fixed point F, so the plane about F is sampled once, on
// rings of radius e^(j h) with M samples each, and each frame resamples the
// rings its pixels lie on: row j of the strip serves every frame whose
// picture reaches radius e^(j h). The rings are as dense as the frames'
// outermost samples need: h is one over the farthest sample's distance from
// F (in samples), and around a ring the samples are as close as the
// distance to the frame's edge in that direction asks (a frame whose F lies
// off its middle needs fewer of them on the near side). Further in they are
// denser still; the disc about F inside the innermost ring a frame uses (a
// fraction of its reach) is computed directly for that frame.
//
// The strip holds each sample's count of iterations to escape (0 where it
// did not escape), found at one limit for the whole strip, the highest of
// its frames'. A frame colours the counts by its own limit and colour turn,
// as the kernel would have at that limit (a count at or past the frame's
// limit is inside, colour 0), mixes the colours of the four samples about
// each of its own samples in linear light and averages its n x n samples
// per pixel: its own samples are the direct picture's, so the frame differs
// from the direct one only by the interpolation between rings.
//
// The rows a frame needs are computed when it asks for them and held while
// later frames may need them; a row's samples depend on the zoom alone, so
// any set of the frames (a share of a farm) gets the same bytes.
//
// The plan of a step's strip, its rings and columns, is in strip_plan.h;
// the tiles its rows are computed in, in strip_tile.h.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arith/extended.h"
#include "formats/reel_view.h"
#include "formats/rgb_palette.h"
#include "reel/strip_plan.h"

// The strip of a plan and the rows of it held so far.
class ZoomStrip {
 public:
  ZoomStrip(const StripGeometry& geometry, double param_re, double param_im, int width, int height, int n);

  // RGB bytes of the frame of view `view` (one of the plan's) through `map`:
  // computes the rows it needs that are not held, and drops those no later
  // frame along the step needs. rows_done, when given, counts the frame's
  // sample rows.
  std::vector<std::uint8_t> frame(const ReelView& view, const RgbPalette& map, int threads,
                                  std::atomic<long>* rows_done = nullptr);

  // Samples computed so far: of the strip's rows and of the frames' discs.
  long long strip_samples() const { return strip_samples_; }
  long long disc_samples() const { return disc_samples_; }

 private:
  void hold_rows(long first, long last, int threads);
  const std::uint16_t* row(long j) const;

  StripGeometry geometry_;
  double param_re_, param_im_;
  int width_, height_, n_;
  std::vector<double> cosines_, sines_;
  // Where the reference frame's samples lie in the strip: the ring (less
  // ln of the sample step over h) and the column of each. Every frame of the
  // zoom is the reference scaled about F, so its samples lie there too,
  // shifted by whole rings' worth of its scale; a frame whose F lies
  // elsewhere (by more than a hundredth of a sample) is placed afresh.
  bool place_samples();
  std::vector<float> ring_of_sample_, column_of_sample_;
  double reference_fx_ = 0, reference_fy_ = 0, reference_sx_ = 0, reference_sy_ = 0;
  bool places_tried_ = false;
  std::vector<std::uint16_t> rows_;      // rows_held rows of M counts, row j at slot j mod rows_held
  long held_first_ = 1, held_last_ = 0;  // the chunks held
  long long strip_samples_ = 0, disc_samples_ = 0;
};
