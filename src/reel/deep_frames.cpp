#include "reel/deep_frames.h"

#include <algorithm>
#include <cmath>

#include "deep/deep_picture.h"
#include "kernel/iteration_limit.h"
#include "pictures/picture.h"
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

// x - centre, exactly in MPFR, then to the nearest extended number (which
// it is, for points of a view within the format).
Extended offset_from(Extended x, double centre) {
  BigReal a(160), b(160);
  mpfr_from_extended(a.get(), x);
  mpfr_set_d(b.get(), centre, MPFR_RNDN);
  mpfr_sub(a.get(), a.get(), b.get(), MPFR_RNDN);
  return extended_from_mpfr(a.get());
}

// The deep path's picture of an ordinary view. Where the view is within the
// format, its samples are the explorer's own points (the step summed along
// the row and down the columns in the extended format, as the exact kernel
// takes them), so that the two paths compute the same points; past the
// precision limit those points merge, and the ideal points are taken.
std::unique_ptr<DeepPicture> deep_picture_of(const ReelView& view, int width, int height) {
  auto picture = std::make_unique<DeepPicture>(frame_of(view), width, height);
  if (width <= 0 || height <= 0 || pixels_merge(view, width, height)) return picture;
  const PixelMapping map = pixel_mapping(view, width, height);
  std::vector<Extended> columns(static_cast<std::size_t>(width)), rows(static_cast<std::size_t>(height));
  Extended x = map.x_left, y = map.y_top;
  for (int k = 0; k < width; ++k) {
    if (k > 0) x += map.x_step;
    columns[static_cast<std::size_t>(k)] = offset_from(x, view.center_x);
  }
  for (int r = 0; r < height; ++r) {
    if (r > 0) y -= map.y_step;
    rows[static_cast<std::size_t>(r)] = offset_from(y, view.center_y);
  }
  picture->use_samples(std::move(columns), std::move(rows));
  return picture;
}

}  // namespace

std::vector<std::uint8_t> render_deep_samples(const ReelView& view, int width, int height, int threads,
                                              std::atomic<long>* rows_done) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(width, 0)) *
                                    static_cast<std::size_t>(std::max(height, 0)));
  if (width <= 0 || height <= 0) return picture;
  deep_picture_of(view, width, height)->render(0, height, threads, rows_done, picture.data());
  return picture;
}

DeepRows::DeepRows(const ReelView& view, int width, int height) : picture_(deep_picture_of(view, width, height)) {}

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

DeepRows::DeepRows(const DeepFrame& frame, int width, int height)
    : picture_(std::make_unique<DeepPicture>(frame, width, height)) {}

namespace {

// x = a + (b - a) t
void between(mpfr_ptr x, mpfr_srcptr a, mpfr_srcptr b, mpfr_srcptr t) {
  BigReal d(mpfr_get_prec(x));
  mpfr_sub(d.get(), b, a, MPFR_RNDN);
  mpfr_mul(d.get(), d.get(), t, MPFR_RNDN);
  mpfr_add(x, a, d.get(), MPFR_RNDN);
}

// The limit at `s` along a step whose limit is given by knots (in order of
// `way`): geometric between the two knots about s.
double limit_between_knots(const std::vector<StepLimit>& knots, double s) {
  if (s <= knots.front().way) return knots.front().limit;
  for (std::size_t k = 1; k < knots.size(); ++k) {
    if (s > knots[k].way) continue;
    const double span = knots[k].way - knots[k - 1].way;
    const double t = span > 0 ? (s - knots[k - 1].way) / span : 1.0;
    return std::exp((1 - t) * std::log(static_cast<double>(knots[k - 1].limit)) +
                    t * std::log(static_cast<double>(knots[k].limit)));
  }
  return knots.back().limit;
}

}  // namespace

bool deep_sequence_frame(const Sequence& sequence, long number, int width, int height, DeepFrame& frame) {
  const std::size_t key = sequence_key(sequence, number);
  const auto deep_at = [&](std::size_t k) { return k < sequence.deep.size() && sequence.deep[k].has_value(); };
  const std::size_t next = sequence.stills || sequence.keys.size() == 1 ? key : key + 1;
  if (!deep_at(key) && !deep_at(next)) return false;
  const auto frame_at = [&](std::size_t k) {
    if (deep_at(k)) return fitted_frame_of(*sequence.deep[k], width, height);
    DeepFrame f;
    deep_frame_from_reel_view(sequence.keys[k], f);
    return f;
  };
  const double s = sequence_step_fraction(sequence, number);
  if (next == key || s <= 0.0) {
    frame = frame_at(key);
  } else if (s >= 1.0) {
    frame = frame_at(next);
  } else {
    const DeepFrame a = frame_at(key), b = frame_at(next);
    const long bits = std::max(mpfr_get_prec(a.center_re.get()), mpfr_get_prec(b.center_re.get()));
    BigReal t(bits), w(bits), h(bits), lw(bits), lh(bits), u(bits), x(bits);
    mpfr_set_d(t.get(), s, MPFR_RNDN);
    // ln of each extent's zoom ratio, and the shared one the centre follows
    mpfr_div(lw.get(), b.half_width.get(), a.half_width.get(), MPFR_RNDN);
    mpfr_abs(lw.get(), lw.get(), MPFR_RNDN);
    mpfr_log(lw.get(), lw.get(), MPFR_RNDN);
    mpfr_div(lh.get(), b.half_height.get(), a.half_height.get(), MPFR_RNDN);
    mpfr_abs(lh.get(), lh.get(), MPFR_RNDN);
    mpfr_log(lh.get(), lh.get(), MPFR_RNDN);
    mpfr_mul(w.get(), lw.get(), t.get(), MPFR_RNDN);
    mpfr_exp(w.get(), w.get(), MPFR_RNDN);
    mpfr_mul(frame.half_width.get(), a.half_width.get(), w.get(), MPFR_RNDN);
    mpfr_mul(h.get(), lh.get(), t.get(), MPFR_RNDN);
    mpfr_exp(h.get(), h.get(), MPFR_RNDN);
    mpfr_mul(frame.half_height.get(), a.half_height.get(), h.get(), MPFR_RNDN);
    // u = (r^s - 1) / (r - 1), r the mean zoom ratio
    mpfr_add(x.get(), lw.get(), lh.get(), MPFR_RNDN);
    mpfr_div_2ui(x.get(), x.get(), 1, MPFR_RNDN);
    if (mpfr_cmp_d(x.get(), 1e-12) > 0 || mpfr_cmp_d(x.get(), -1e-12) < 0) {
      mpfr_mul(u.get(), x.get(), t.get(), MPFR_RNDN);
      mpfr_expm1(u.get(), u.get(), MPFR_RNDN);
      mpfr_expm1(x.get(), x.get(), MPFR_RNDN);
      mpfr_div(u.get(), u.get(), x.get(), MPFR_RNDN);
    } else {
      mpfr_set(u.get(), t.get(), MPFR_RNDN);
    }
    frame.center_re.set_bits(bits);
    frame.center_im.set_bits(bits);
    between(frame.center_re.get(), a.center_re.get(), b.center_re.get(), u.get());
    between(frame.center_im.get(), a.center_im.get(), b.center_im.get(), u.get());
    double limit =
        std::exp((1 - s) * std::log(static_cast<double>(a.limit)) + s * std::log(static_cast<double>(b.limit)));
    const auto& knots = sequence.last_step_limits;
    if (!knots.empty() && next + 1 == sequence.keys.size()) limit = limit_between_knots(knots, s);
    frame.limit = static_cast<std::uint32_t>(std::clamp(std::lround(limit), 1L, static_cast<long>(MOST_DEEP_LIMIT)));
  }
  if (sequence.steady_colours && !sequence.keys.empty()) {
    // As for every frame (see sequence_view): from the first frame, while
    // the limit is within a turn of the palette above the first key's, the
    // frame has its own limit in the first key's colours; past that the
    // limit keeps the first key's remainder modulo 256, so that a point
    // escaping after the same count keeps its colour.
    const long first =
        deep_at(0) ? static_cast<long>(sequence.deep[0]->limit) : effective_limit(sequence.keys[0].limit);
    const long wanted = static_cast<long>(frame.limit);
    if (key < sequence.rising_steps && wanted >= first && wanted < first + 256) {
      frame.colour_turn = static_cast<std::uint8_t>((first - wanted) & 255);
    } else {
      const long remainder = first % 256;
      long limit = remainder + 256 * std::lround(static_cast<double>(wanted - remainder) / 256.0);
      while (limit < 1) limit += 256;
      while (limit > static_cast<long>(MOST_DEEP_LIMIT)) limit -= 256;
      frame.limit = static_cast<std::uint32_t>(limit);
    }
  }
  return true;
}

DeepRows::DeepRows(const DeepEntry& view, int width, int height)
    : picture_(std::make_unique<DeepPicture>(fitted_frame_of(view, width, height), width, height)) {}

DeepRows::~DeepRows() = default;

void DeepRows::render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) {
  picture_->render(first, count, threads, rows_done, out);
}
