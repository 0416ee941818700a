// Which pictures of a run take the deep path, and their samples by it.
// A picture whose neighbouring samples are one point in the extended format
// (past the precision limit) is drawn by perturbation about a reference
// orbit in MPFR instead, unless its perturbation is not zero: the deep path
// starts every orbit at 0, so those stay on the explorer's kernel, with
// their flat patches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/deep_entry.h"
#include "formats/reel_view.h"
#include "pictures/sequence.h"

// Whether the width x height samples of the view take the deep path.
bool takes_deep_path(const ReelView& view, int width, int height);

// What --list and the notes call a picture's path: "deep", "precision-limit"
// (past the limit on the explorer's kernel) or "" (exact).
const char* picture_path_name(const ReelView& view, int width, int height);

// The frame of picture `number` where the deep path draws it from a deep
// entry: a deep key's still, or a frame of a step to or from one, whose
// views are interpolated in MPFR as interpolate_views interpolates doubles
// (extents geometric, the centre in step with them, so that one point of
// the plane stays in its place; the limit geometric, kept to the first
// key's remainder modulo 256 for steady colours). Width x height: the
// picture's samples, whose shape the deep keys are widened to. False for
// a picture with no deep key.
struct DeepFrame;
bool deep_sequence_frame(const Sequence& sequence, long number, int width, int height, DeepFrame& frame);

// The colour indices of the width x height samples by the deep path.
std::vector<std::uint8_t> render_deep_samples(const ReelView& view, int width, int height, int threads,
                                              std::atomic<long>* rows_done);

// The same band by band, for stills too large to hold whole: of an
// ordinary view past the limit, or of an entry's deep view (widened to the
// picture's shape as fit_view widens).
class DeepPicture;
class DeepRows {
 public:
  DeepRows(const ReelView& view, int width, int height);
  DeepRows(const DeepEntry& view, int width, int height);
  DeepRows(const DeepFrame& frame, int width, int height);
  ~DeepRows();
  void render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out);
  // The deep path's picture of the whole sample grid, for its samples one by one.
  const DeepPicture& picture() const { return *picture_; }

 private:
  std::unique_ptr<DeepPicture> picture_;
};
