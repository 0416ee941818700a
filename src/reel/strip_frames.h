// --strip: the frames of each step of an animation that zooms steadily
// about one point, made from one exponential strip per step (see
// zoom_strip.h); the other frames are drawn directly.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pictures/sequence.h"
#include "reel/options.h"
#include "reel/zoom_strip.h"

class StripFrames {
 public:
  StripFrames(const ReelOptions& options, const Sequence& sequence);
  ~StripFrames();

  // Whether frame `number` comes from a strip. Frames are asked for in
  // order; the first of each step plans the step's strip (over every frame of the step, so that
  // any share of the frames gets the same bytes) and, unless quiet, says
  // which frames the strip makes or why the step is drawn directly.
  bool covers(long number);

  // RGB bytes of frame `number` (covered) through map.
  std::vector<std::uint8_t> frame(long number, const RgbPalette& map, int threads, std::atomic<long>* rows_done);

 private:
  struct Step;
  Step& step_of(long number);

  const ReelOptions& options_;
  const Sequence& sequence_;
  std::vector<long> first_frame_;  // per key: the first frame of its step (last + 1 for none)
  std::unique_ptr<Step> step_;     // the step of the frame last asked for
  std::size_t step_key_ = 0;
};
