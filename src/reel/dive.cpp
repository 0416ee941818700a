#include "reel/dive.h"

#include <algorithm>
#include <cmath>

#include "deep/boundary_walk.h"
#include "deep/deep_view.h"
#include "deep/nucleus.h"
#include "reel/nucleus_command.h"
#include "reel/reel.h"

int append_dive(const std::string& dive, int threads, KeyframeFile& file, std::vector<StepLimit>& knots,
                std::string& error) {
  if (file.keyframes.empty()) {
    error = "--dive goes on from the last keyframe, and there is none";
    return EXIT_REEL_USAGE;
  }
  const Keyframe& last = file.keyframes.back();
  if (last.view.param_re != 0.0 || last.view.param_im != 0.0) {
    error = "--dive: the last keyframe has a perturbation; minibrots are found for views without one";
    return EXIT_REEL_USAGE;
  }
  DeepFrame within;
  if (last.deep) {
    if (!deep_frame_from_view(*last.deep, within, error)) return EXIT_REEL_USAGE;
  } else {
    deep_frame_from_reel_view(last.view, within);
  }
  BigReal width(64);
  if (dive != "nucleus") {
    BigReal last_width(64);
    mpfr_abs(last_width.get(), within.half_width.get(), MPFR_RNDN);
    if (!mpfr_from_decimal(width.get(), dive) || mpfr_sgn(width.get()) <= 0 ||
        mpfr_greaterequal_p(width.get(), last_width.get())) {
      error = "--dive wants a half width above 0 and below the last keyframe's, " +
              decimal_from_mpfr(last_width.get(), 6) + ", not \"" + dive + "\"";
      return EXIT_REEL_USAGE;
    }
  }
  Nucleus found;
  std::string why;
  const bool has_nucleus = find_nucleus(within, NUCLEUS_MOST_PERIOD, NUCLEUS_FILL, found, why);
  if (!has_nucleus && dive == "nucleus") {
    error = "--dive finds no minibrot to dive to inside the last keyframe's view: " + why;
    return EXIT_REEL_FAILED;
  }
  const long nucleus_limit = std::clamp<long>(
      std::max<long>(static_cast<long>(within.limit), found.period * NUCLEUS_LIMIT_PER_PERIOD), 1, MOST_DEEP_LIMIT);
  if (dive == "nucleus" && mpfr_cmpabs(found.frame.half_width.get(), within.half_width.get()) >= 0) {
    error = "--dive: the minibrot of period " + std::to_string(found.period) +
            " already fills the last keyframe's view (size about " + decimal_from_mpfr(found.size.get(), 3) +
            "); give --dive a half width";
    return EXIT_REEL_USAGE;
  }
  DeepFrame target = found.frame;
  target.limit = static_cast<std::uint32_t>(nucleus_limit);
  knots.clear();
  if (dive != "nucleus") {
    // Down to the minibrot, framed to fill the picture, the dive goes to its
    // nucleus; deeper than that it would show the minibrot's inside alone,
    // so it walks on along the boundary from there (from the last view
    // itself where there is no smaller minibrot).
    const bool to_nucleus = has_nucleus && mpfr_cmpabs(found.frame.half_width.get(), width.get()) <= 0;
    if (!to_nucleus) {
      DeepFrame from = within;
      if (has_nucleus && mpfr_cmpabs(found.frame.half_width.get(), within.half_width.get()) < 0) from = target;
      BoundaryWalk walk;
      std::string lost;
      if (!walk_boundary(from, width.get(), threads, walk, lost)) {
        error = "--dive finds no way down from the last keyframe's view: " + lost;
        return EXIT_REEL_FAILED;
      }
      // The limit by the walk's levels along the step (the last view's own
      // at its start), in the way of the zoom's logarithm.
      BigReal log_width(64);
      mpfr_abs(log_width.get(), within.half_width.get(), MPFR_RNDN);
      mpfr_log(log_width.get(), log_width.get(), MPFR_RNDN);
      const double start = mpfr_get_d(log_width.get(), MPFR_RNDN);
      const double end = walk.levels.back().log_width;
      knots.push_back({0.0, within.limit});
      for (const WalkLevel& level : walk.levels) {
        knots.push_back({std::clamp((start - level.log_width) / (start - end), 0.0, 1.0), level.limit});
      }
      target.center_re = walk.end.center_re;
      target.center_im = walk.end.center_im;
      target.limit = walk.end.limit;
    }
    // The extents in the last view's shape and orientation.
    BigReal ratio(64);
    mpfr_div(ratio.get(), within.half_height.get(), within.half_width.get(), MPFR_RNDN);
    mpfr_abs(ratio.get(), ratio.get(), MPFR_RNDN);
    mpfr_set(target.half_width.get(), width.get(), MPFR_RNDN);
    if (mpfr_sgn(within.half_width.get()) < 0) mpfr_neg(target.half_width.get(), width.get(), MPFR_RNDN);
    mpfr_mul(target.half_height.get(), width.get(), ratio.get(), MPFR_RNDN);
    if (mpfr_sgn(within.half_height.get()) < 0) mpfr_neg(target.half_height.get(), target.half_height.get(), MPFR_RNDN);
    // Deeper than the minibrot's size, the nucleus is needed to more bits
    // than the finder placed it: Newton again, settling to the width's
    // scale at twice its bits (as the finder does to the view's), then
    // kept to the bits the view needs.
    const long order = std::max(0L, -binary_order(width.get()));
    const long bits = reference_bits(order + 16);
    if (to_nucleus && bits > static_cast<long>(mpfr_get_prec(target.center_re.get()))) {
      target.center_re.set_bits(reference_bits(2 * order + 16));
      target.center_im.set_bits(reference_bits(2 * order + 16));
      if (!nucleus_by_newton(target.center_re.get(), target.center_im.get(), found.period, width.get())) {
        error = "--dive: Newton's method does not settle on the nucleus at the precision of " + dive;
        return EXIT_REEL_FAILED;
      }
      target.center_re.set_bits(bits);
      target.center_im.set_bits(bits);
    }
  }
  // The entry the renderer's tools write for that view, read as the file's
  // entries are: its nearest ordinary view comes with it.
  const KeyframeFile parsed = parse_keyframes(deep_entry_text(1, deep_view_from_frame(target)));
  if (parsed.keyframes.size() != 1) {
    error = "--dive: the dive's view cannot be written as an entry";
    return EXIT_REEL_FAILED;
  }
  Keyframe key = parsed.keyframes[0];
  key.line = last.line;
  key.position = last.position + 1;
  key.number = last.number + 1;
  key.colour_map = last.colour_map;
  file.keyframes.push_back(std::move(key));
  return 0;
}
