#include "deep/deep_picture.h"

#include <algorithm>
#include <chrono>

#include "kernel/shared_work.h"

bool deep_frame_in_extended_range(const DeepFrame& frame, int width, int height) {
  const long order = std::min(binary_order(frame.half_width.get()) - 15, binary_order(frame.half_height.get()) - 15);
  (void)width, (void)height;
  return order > -8000;
}

DeepPicture::DeepPicture(const DeepFrame& frame, int width, int height)
    : width_(width), height_(height), limit_(frame.limit), colour_turn_(frame.colour_turn) {
  half_width_ = extended_from_mpfr(frame.half_width.get());
  half_height_ = extended_from_mpfr(frame.half_height.get());
  const long step_order =
      -std::min(binary_order(frame.half_width.get()) - 15, binary_order(frame.half_height.get()) - 15);
  const auto start = std::chrono::steady_clock::now();
  BigReal c_re(reference_bits(step_order)), c_im(reference_bits(step_order));
  mpfr_set(c_re.get(), frame.center_re.get(), MPFR_RNDN);
  mpfr_set(c_im.get(), frame.center_im.get(), MPFR_RNDN);
  orbit_ = compute_reference_orbit(c_re.get(), c_im.get(), limit_, reference_bits(step_order));
  // The farthest pixel: a corner, a little further for the rounding.
  const Extended w = ext::fabs(half_width_), h = ext::fabs(half_height_);
  const Extended max_c = ext::sqrt(w * w + h * h) * Extended{1.0001};
  table_ = std::make_unique<BlaTable>(orbit_, max_c);
  reference_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Extended DeepPicture::offset_re(int column) const {
  return half_width_ * (Extended{static_cast<double>(2 * column - width_)} / Extended{static_cast<double>(width_)});
}

Extended DeepPicture::offset_im(int row) const {
  return half_height_ * (Extended{static_cast<double>(height_ - 2 * row)} / Extended{static_cast<double>(height_)});
}

std::uint32_t DeepPicture::counter(Extended cr, Extended ci) const {
  const Extended* zre = orbit_.re.data();
  const Extended* zim = orbit_.im.data();
  const long m_end = orbit_.length();
  const long n_end = limit_;
  const Extended nine{9.0};
  Extended xr{0.0}, xi{0.0};  // z, the difference from the reference
  long m = 0, n = 0;
  while (n < n_end) {
    const Extended x2 = xr * xr + xi * xi;
    long length = 1;
    const BlaStep* run = m > 0 ? table_->longest(m, x2, n_end - n, length) : nullptr;
    if (run) {
      const Extended yr = (run->a_re * xr - run->a_im * xi) + (run->b_re * cr - run->b_im * ci);
      const Extended yi = (run->a_re * xi + run->a_im * xr) + (run->b_re * ci + run->b_im * cr);
      xr = yr, xi = yi;
    } else {
      const Extended tr = (zre[m] + zre[m]) + xr;
      const Extended ti = (zim[m] + zim[m]) + xi;
      const Extended yr = (tr * xr - ti * xi) + cr;
      const Extended yi = (tr * xi + ti * xr) + ci;
      xr = yr, xi = yi;
    }
    m += length;
    n += length;
    const Extended fr = zre[m] + xr, fi = zim[m] + xi;
    const Extended f2 = fr * fr + fi * fi;
    // z_1 = c is not tested, as the explorer tests only after an iteration.
    if (n >= 2 && ext::isgreaterequal(f2, nine)) return static_cast<std::uint32_t>(n_end - n + 1);
    if (m == m_end || f2 < xr * xr + xi * xi) {
      xr = fr, xi = fi;
      m = 0;
    }
  }
  return 0;
}

void DeepPicture::render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) const {
  if (width_ <= 0 || count <= 0) return;
  std::vector<Extended> columns(static_cast<std::size_t>(width_));
  for (int k = 0; k < width_; ++k) columns[static_cast<std::size_t>(k)] = offset_re(k);
  share_out(count, threads, [&](long r) {
    const Extended dy = offset_im(first + static_cast<int>(r));
    std::uint8_t* row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
    for (int k = 0; k < width_; ++k) {
      const std::uint32_t n = counter(columns[static_cast<std::size_t>(k)], dy);
      row[k] = n == 0 ? 0 : static_cast<std::uint8_t>(n + colour_turn_);
    }
    if (rows_done) rows_done->fetch_add(1, std::memory_order_relaxed);
  });
}

std::vector<std::uint8_t> render_deep_picture(const DeepFrame& frame, int width, int height, int threads,
                                              std::atomic<long>* rows_done) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(std::max(width, 0)) *
                                    static_cast<std::size_t>(std::max(height, 0)));
  if (width <= 0 || height <= 0) return picture;
  const DeepPicture deep(frame, width, height);
  deep.render(0, height, threads, rows_done, picture.data());
  return picture;
}
