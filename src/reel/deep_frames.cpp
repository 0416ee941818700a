#include "reel/deep_frames.h"

#include "deep/deep_picture.h"
#include "reel/precision_note.h"

bool takes_deep_path(const ReelView& view, int width, int height) {
  return view.param_re == 0.0 && view.param_im == 0.0 && pixels_merge(view, width, height);
}

const char* picture_path_name(const ReelView& view, int width, int height) {
  if (!pixels_merge(view, width, height)) return "";
  return takes_deep_path(view, width, height) ? "deep" : "precision-limit";
}

namespace {

DeepFrame frame_of(const ReelView& view) {
  DeepFrame frame;
  deep_frame_from_reel_view(view, frame);
  return frame;
}

}  // namespace

std::vector<std::uint8_t> render_deep_samples(const ReelView& view, int width, int height, int threads,
                                              std::atomic<long>* rows_done) {
  return render_deep_picture(frame_of(view), width, height, threads, rows_done);
}

DeepRows::DeepRows(const ReelView& view, int width, int height)
    : picture_(std::make_unique<DeepPicture>(frame_of(view), width, height)) {}

namespace {

// The shorter extent widened to the picture's shape, keeping its sign.
DeepFrame fitted_frame_of(const DeepEntry& view, int width, int height) {
  DeepFrame frame;
  std::string error;
  deep_frame_from_view(view, frame, error);  // the reader has checked the entry
  BigReal need(64), have(64);
  mpfr_abs(have.get(), frame.half_height.get(), MPFR_RNDN);
  mpfr_abs(need.get(), frame.half_width.get(), MPFR_RNDN);
  mpfr_mul_si(need.get(), need.get(), height, MPFR_RNDN);
  mpfr_div_si(need.get(), need.get(), width, MPFR_RNDN);
  if (mpfr_less_p(have.get(), need.get())) {
    mpfr_copysign(frame.half_height.get(), need.get(), frame.half_height.get(), MPFR_RNDN);
  } else {
    mpfr_abs(need.get(), frame.half_height.get(), MPFR_RNDN);
    mpfr_mul_si(need.get(), need.get(), width, MPFR_RNDN);
    mpfr_div_si(need.get(), need.get(), height, MPFR_RNDN);
    mpfr_copysign(frame.half_width.get(), need.get(), frame.half_width.get(), MPFR_RNDN);
  }
  return frame;
}

}  // namespace

DeepRows::DeepRows(const DeepEntry& view, int width, int height)
    : picture_(std::make_unique<DeepPicture>(fitted_frame_of(view, width, height), width, height)) {}

DeepRows::~DeepRows() = default;

void DeepRows::render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) {
  picture_->render(first, count, threads, rows_done, out);
}
