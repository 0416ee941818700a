/*
 * Chooses, step by step, between cutting an animation's frames from one shared strip and having
 * them drawn directly. The constructor finds where each key's frames begin; covers and frame both
 * go through step_of, which keeps a single step and rebuilds it when a frame of another key is
 * asked for. Call frame only for a number that covers accepts, since a directly drawn step has
 * neither strip nor views. The options and the sequence are held by reference and must outlive the
 * object.
 */
#include "reel/strip_frames.h"

#include <algorithm>

#include "reel/precision_note.h"
#include "reel/run_report.h"

struct StripFrames::Step {
  long first = 0, last = 0;          // the step's frames
  std::vector<ReelView> views;       // of frames first .. last
  std::unique_ptr<ZoomStrip> strip;  // none: drawn directly
};

StripFrames::StripFrames(const ReelOptions& options, const Sequence& sequence)
    : options_(options), sequence_(sequence) {
  // Frames go along the steps in order: the first frame of each key's step.
  first_frame_.assign(sequence.keys.size() + 1, sequence.last + 1);
  if (sequence.stills) return;
  // Counting down leaves the lowest frame number in each key's slot.
  for (long number = sequence.last; number >= 1; --number) {
    first_frame_[sequence_key(sequence, number)] = number;
  }
  // A key without frames takes the next key's start, which makes its range empty: starts 1, none,
  // 6 with last 10 become 1, 6, 6, 11, so the middle key runs from 6 to 5.
  for (std::size_t k = first_frame_.size() - 1; k-- > 0;)
    first_frame_[k] = std::min(first_frame_[k], first_frame_[k + 1]);
}

// Defined here because unique_ptr needs Step complete to delete it.
StripFrames::~StripFrames() = default;

StripFrames::Step& StripFrames::step_of(long number) {
  const std::size_t key = sequence_key(sequence_, number);
  if (step_ && step_key_ == key) return *step_;
  // One step at a time: the frames come in order, and the last step's rows
  // are let go before the next step's are held.
  step_.reset();
  step_ = std::make_unique<Step>();
  step_key_ = key;
  Step& step = *step_;
  step.first = first_frame_[key];
  step.last = first_frame_[key + 1] - 1;
  const int n = options_.samples();
  std::string why;
  const auto deep_at = [&](std::size_t k) { return k < sequence_.deep.size() && sequence_.deep[k].has_value(); };
  if (key + 1 >= sequence_.keys.size()) {
    why = "it is the last keyframe";
  } else if (deep_at(key) || deep_at(key + 1)) {
    why = "it goes to or from a deep view";
  }
  // One merging frame rules out the strip for the whole step, and ends the loop by setting why.
  for (long f = step.first; why.empty() && f <= step.last; ++f) {
    step.views.push_back(sequence_view(sequence_, f));
    if (pixels_merge(step.views.back(), options_.width * n, options_.height * n)) {
      why = "it goes past the precision limit";
    }
  }
  // A refused plan leaves its reason in why for the report below.
  if (why.empty()) {
    const ReelView& a = sequence_.keys[key];
    const ReelView& b = sequence_.keys[key + 1];
    if (const auto plan = plan_strip(a, b, step.views, options_.width, options_.height, n, why)) {
      step.strip = std::make_unique<ZoomStrip>(*plan, a.param_re, a.param_im, options_.width, options_.height, n);
      if (!options_.quiet) {
        report("frames " + std::to_string(step.first) + " to " + std::to_string(step.last) +
               " from an exponential strip: " + std::to_string(plan->angles) + " samples a ring, " +
               std::to_string(plan->last_row - plan->first_row + 1) + " rings (" + std::to_string(plan->rows_held) +
               " held at once), limit " + std::to_string(plan->limit));
      }
    }
  }
  if (!step.strip) {
    step.views.clear();
    if (!options_.quiet) {
      report("frames " + std::to_string(step.first) + " to " + std::to_string(step.last) + " drawn directly: " + why);
    }
  }
  return step;
}

bool StripFrames::covers(long number) {
  if (sequence_.stills || number < 1 || number > sequence_.last) return false;
  return step_of(number).strip != nullptr;
}

std::vector<std::uint8_t> StripFrames::frame(long number, const RgbPalette& map, int threads,
                                             std::atomic<long>* rows_done) {
  Step& step = step_of(number);
  // views begins at the step's first frame: in a step from 10, frame 14 is views[4].
  return step.strip->frame(step.views[static_cast<std::size_t>(number - step.first)], map, threads, rows_done);
}
