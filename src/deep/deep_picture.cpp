/*
 * Computes escape counters and colours by iterating each pixel's difference from one reference
 * orbit at the frame's centre. The constructor does the shared work once: it picks extended or
 * wide-exponent numbers, computes the orbit, then builds the step table from it. Counting a pixel
 * only reads those members, so render can share rows among threads without locks. Only the chosen
 * format's orbit and table are filled, and calls branch on wide_ to reach them. The size functions
 * work out the memory for orbit and table from the limit, before either exists.
 */
#include "deep/deep_picture.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "kernel/shared_work.h"

// The smaller extent decides, so one narrow side is enough to send the whole frame to the wide
// numbers.
bool deep_frame_in_extended_range(const DeepFrame& frame) {
  return std::min(binary_order(frame.half_width.get()), binary_order(frame.half_height.get())) >=
         DEEPEST_EXTENDED_EXTENT_ORDER;
}

namespace {

// Taking the limit as 64 bits keeps limit + 1 from wrapping at the top of the 32-bit range. The
// result never falls as the limit grows, which the search in deep_limit_within depends on.
template <class T>
std::uint64_t bytes_at(std::uint64_t limit) {
  const std::uint64_t points = limit + 1, places = limit + 64, halves = limit / 2 + 1;
  return points * sizeof(BasicOrbitPoint<T>) + places * (sizeof(BasicBlaStep<T>) + sizeof(std::int16_t)) +
         halves * sizeof(T) + halves * 5 * sizeof(T);
}

// Makes the same choice of format as the public constructor without a tag; a picture forced wide
// with AlwaysWide is not what this measures.
std::uint64_t bytes_of(const DeepFrame& frame, std::uint64_t limit) {
  return deep_frame_in_extended_range(frame) ? bytes_at<Extended>(limit) : bytes_at<Wide>(limit);
}

}  // namespace

std::uint64_t deep_frame_bytes(const DeepFrame& frame) { return bytes_of(frame, frame.limit); }

std::uint32_t deep_limit_within(const DeepFrame& frame, std::uint64_t bytes) {
  if (bytes_of(frame, frame.limit) <= bytes) return frame.limit;
  std::uint64_t low = 0, high = frame.limit - 1;  // the answer is within low .. high
  while (low < high) {
    // Rounding the middle up guarantees progress: with low 4 and high 5 it tries 5, and either low
    // becomes 5 or high becomes 4. Rounded down it would try 4 and, if that fits, repeat forever.
    const std::uint64_t middle = low + (high - low + 1) / 2;
    if (bytes_of(frame, middle) <= bytes) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return static_cast<std::uint32_t>(low);
}

namespace {

// a >= b, quietly false for a NaN as the extended comparison is.
bool at_least(Extended a, Extended b) { return ext::isgreaterequal(a, b); }
bool at_least(const Wide& a, const Wide& b) { return a >= b; }

// Where the pixel lies across the picture: (2 k - n) / n, from -1 to 1.
Extended across(int k, int n) { return Extended{static_cast<double>(k)} / Extended{static_cast<double>(n)}; }

}  // namespace

DeepPicture::DeepPicture(const DeepFrame& frame, int width, int height)
    : DeepPicture(frame, width, height, !deep_frame_in_extended_range(frame)) {}

DeepPicture::DeepPicture(const DeepFrame& frame, int width, int height, AlwaysWide)
    : DeepPicture(frame, width, height, true) {}

DeepPicture::DeepPicture(const DeepFrame& frame, int width, int height, bool wide)
    : width_(width), height_(height), limit_(frame.limit), colour_turn_(frame.colour_turn), wide_(wide) {
  // Fifteen bits below the smaller extent is finer than a pixel step even at 2^15 pixels a side:
  // an extent of order -100 gives step order 115, so centre and orbit get 115 + 64 = 179 bits.
  const long step_order =
      -std::min(binary_order(frame.half_width.get()) - 15, binary_order(frame.half_height.get()) - 15);
  const auto start = std::chrono::steady_clock::now();
  BigReal c_re(reference_bits(step_order)), c_im(reference_bits(step_order));
  mpfr_set(c_re.get(), frame.center_re.get(), MPFR_RNDN);
  mpfr_set(c_im.get(), frame.center_im.get(), MPFR_RNDN);
  if (!wide_) {
    half_width_ = extended_from_mpfr(frame.half_width.get());
    half_height_ = extended_from_mpfr(frame.half_height.get());
    columns_.resize(static_cast<std::size_t>(std::max(width, 0)));
    for (int k = 0; k < width; ++k) columns_[static_cast<std::size_t>(k)] = half_width_ * across(2 * k - width, width);
    rows_.resize(static_cast<std::size_t>(std::max(height, 0)));
    for (int r = 0; r < height; ++r) rows_[static_cast<std::size_t>(r)] = half_height_ * across(height - 2 * r, height);
    orbit_ = compute_reference_orbit(c_re.get(), c_im.get(), limit_, reference_bits(step_order));
    // The farthest pixel: a corner, a little further for the rounding.
    const Extended w = ext::fabs(half_width_), h = ext::fabs(half_height_);
    const Extended max_c = ext::sqrt(w * w + h * h) * Extended{1.0001};
    table_ = std::make_unique<BlaTable>(orbit_, max_c);
  } else {
    wide_half_width_ = wide_from_mpfr(frame.half_width.get());
    wide_half_height_ = wide_from_mpfr(frame.half_height.get());
    wide_orbit_ = compute_wide_reference_orbit(c_re.get(), c_im.get(), limit_, reference_bits(step_order));
    const Wide w = fabs(wide_half_width_), h = fabs(wide_half_height_);
    const Wide max_c = sqrt(w * w + h * h) * Wide{Extended{1.0001}};
    wide_table_ = std::make_unique<WideBlaTable>(wide_orbit_, max_c);
  }
  reference_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Does nothing for a wide frame or when either count differs from the picture's. The table is not
// rebuilt, so the new points must stay within the corner distance the constructor gave it. Call it
// before rendering starts, since the rendering threads read these vectors without a lock.
void DeepPicture::use_samples(std::vector<Extended> columns, std::vector<Extended> rows) {
  if (wide_ || static_cast<long>(columns.size()) != width_ || static_cast<long>(rows.size()) != height_) return;
  columns_ = std::move(columns);
  rows_ = std::move(rows);
}

Wide DeepPicture::wide_offset_re(int column) const {
  return wide_half_width_ * Wide{across(2 * column - width_, width_)};
}

Wide DeepPicture::wide_offset_im(int row) const { return wide_half_height_ * Wide{across(height_ - 2 * row, height_)}; }

std::uint32_t DeepPicture::counter(Extended cr, Extended ci) const { return counter_of(orbit_, *table_, cr, ci); }

std::uint32_t DeepPicture::counter(const Wide& cr, const Wide& ci) const {
  return counter_of(wide_orbit_, *wide_table_, cr, ci);
}

std::uint32_t DeepPicture::counter_at(int column, int row) const {
  return wide_ ? counter(wide_offset_re(column), wide_offset_im(row)) : counter(offset_re(column), offset_im(row));
}

void DeepPicture::offset_at(int column, int row, mpfr_ptr dx, mpfr_ptr dy) const {
  if (wide_) {
    mpfr_from_wide(dx, wide_offset_re(column));
    mpfr_from_wide(dy, wide_offset_im(row));
  } else {
    mpfr_from_extended(dx, offset_re(column));
    mpfr_from_extended(dy, offset_im(row));
  }
}

// Here n counts the pixel's iterations and m is its place in the reference; the two part after a
// restart at m = 0. With limit 100, an escape at n = 2 returns 99 and one at n = 100 returns 1,
// which leaves 0 for points that never escape.
template <class T>
std::uint32_t DeepPicture::counter_of(const BasicReferenceOrbit<T>& orbit, const BasicBlaTable<T>& table, T cr,
                                      T ci) const {
  const BasicOrbitPoint<T>* z = orbit.z.data();
  const long m_end = orbit.length();
  const long n_end = limit_;
  const T nine{Extended{9.0}};
  T xr{Extended{0.0}}, xi{Extended{0.0}};  // z, the difference from the reference
  long m = 0, n = 0;
  while (n < n_end) {
    const T x2 = xr * xr + xi * xi;
    long length = 1;
    // At m = 0 the reference is 0, so the linear part 2 Z_0 z vanishes and z^2 cannot be
    // neglected: the full step is taken there. The first one, from z = 0, gives c itself.
    const BasicBlaStep<T>* run = m > 0 ? table.longest(m, x2, n_end - n, length) : nullptr;
    if (run) {
      // What the next step reads, far from here, while this one is worked out.
      __builtin_prefetch(&z[m + length]);
      table.prefetch(m + length);
      const T yr = (run->a_re * xr - run->a_im * xi) + (run->b_re * cr - run->b_im * ci);
      const T yi = (run->a_re * xi + run->a_im * xr) + (run->b_re * ci + run->b_im * cr);
      xr = yr, xi = yi;
    } else {
      const T tr = (z[m].re + z[m].re) + xr;
      const T ti = (z[m].im + z[m].im) + xi;
      const T yr = (tr * xr - ti * xi) + cr;
      const T yi = (tr * xi + ti * xr) + ci;
      xr = yr, xi = yi;
    }
    m += length;
    n += length;
    const T fr = z[m].re + xr, fi = z[m].im + xi;
    const T f2 = fr * fr + fi * fi;
    // z_1 = c is not tested, as the explorer tests only after an iteration.
    if (n >= 2 && at_least(f2, nine)) return static_cast<std::uint32_t>(n_end - n + 1);
    // The last reference point has no successor, so reaching it forces a restart as well.
    // Otherwise the test catches cancellation: with Z_m = -1 and z = 0.9 the sum is -0.1, and 0.01
    // < 0.81, so z becomes -0.1 and m returns to 0 while n runs on.
    if (m == m_end || f2 < xr * xr + xi * xi) {
      xr = fr, xi = fi;
      m = 0;
    }
  }
  return 0;
}

template <class T>
void DeepPicture::render_rows(const std::vector<T>& columns, int first, int count, int threads,
                              std::atomic<long>* rows_done, std::uint8_t* out) const {
  share_out(count, threads, [&](long r) {
    std::uint8_t* row = out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_);
    const int at = first + static_cast<int>(r);
    T dy;
    if constexpr (std::is_same_v<T, Extended>) {
      dy = offset_im(at);
    } else {
      dy = wide_offset_im(at);
    }
    for (int k = 0; k < width_; ++k) {
      const std::uint32_t n = counter(columns[static_cast<std::size_t>(k)], dy);
      // Counter 300 with turn 10 gives 310 - 256 = 54. An escaped counter can also land on 0, as
      // 250 with turn 6 does, so a 0 byte alone does not prove the point inside.
      row[k] = n == 0 ? 0 : static_cast<std::uint8_t>(n + colour_turn_);
    }
    // Relaxed order is enough for a progress count; it does not make the row's bytes visible to a
    // thread that reads the count.
    if (rows_done) rows_done->fetch_add(1, std::memory_order_relaxed);
  });
}

void DeepPicture::render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out) const {
  // A bad range leaves both out and rows_done untouched. Otherwise the count is cut at the last
  // row: with height 100, first 90 and count 20, ten rows are written and counted.
  if (width_ <= 0 || count <= 0 || first < 0 || first >= height_) return;
  count = std::min(count, height_ - first);
  if (wide_) {
    std::vector<Wide> columns(static_cast<std::size_t>(width_));
    for (int k = 0; k < width_; ++k) columns[static_cast<std::size_t>(k)] = wide_offset_re(k);
    render_rows(columns, first, count, threads, rows_done, out);
  } else {
    render_rows(columns_, first, count, threads, rows_done, out);
  }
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
