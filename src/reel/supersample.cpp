#include "reel/supersample.h"

#include <algorithm>

#include "reel/srgb_table.h"

namespace {

// The 8-bit sRGB value nearest to a value in linear light (0 .. 1), without a
// power per pixel: the encoding rises steadily, so the value is the number of
// the 255 midpoints between neighbouring 8-bit values that lie at or below
// it. A table over 65536 equal slices of the range gives the count at each
// slice's start; no slice holds more than one midpoint, so one comparison
// finishes the count.
class LinearToSrgb {
 public:
  LinearToSrgb() {
    for (int j = 0; j < 255; ++j) midpoints_[j] = SRGB_DECODED_MIDPOINTS[j];
    midpoints_[255] = 2.0;  // past any value
    int count = 0;
    for (int i = 0; i < SLICES; ++i) {
      while (midpoints_[count] <= static_cast<double>(i) / SLICES) ++count;
      start_[i] = static_cast<std::uint8_t>(count);
    }
  }
  std::uint8_t operator()(double linear) const {
    const int slice = std::clamp(static_cast<int>(linear * SLICES), 0, SLICES - 1);
    const int count = start_[slice];
    return static_cast<std::uint8_t>(linear >= midpoints_[count] ? count + 1 : count);
  }

 private:
  static constexpr int SLICES = 65536;
  std::array<double, 256> midpoints_;
  std::array<std::uint8_t, SLICES> start_;
};

}  // namespace

std::uint8_t linear_to_srgb_8bit(double linear) {
  static const LinearToSrgb to_srgb;
  return to_srgb(linear);
}

LinearPalette linear_palette(const RgbPalette& palette) {
  LinearPalette linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = SRGB_DECODED[palette[i]];
  return linear;
}

std::vector<std::uint8_t> average_samples(std::span<const std::uint8_t> samples, int width, int height, int n,
                                          const RgbPalette& palette) {
  static const LinearToSrgb to_srgb;
  // The palette in linear light, once per picture.
  LinearPalette linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = SRGB_DECODED[palette[i]];

  const std::size_t w = static_cast<std::size_t>(width), samples_n = static_cast<std::size_t>(n);
  const std::size_t wide = w * samples_n;
  std::vector<std::uint8_t> rgb(w * static_cast<std::size_t>(height) * 3);
  std::vector<double> sums(w * 3);
  const double share = 1.0 / (static_cast<double>(n) * n);
  for (int r = 0; r < height; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int sr = 0; sr < n; ++sr) {
      const std::uint8_t* row = samples.data() + (static_cast<std::size_t>(r) * samples_n + sr) * wide;
      for (std::size_t k = 0; k < w; ++k) {
        double* sum = &sums[k * 3];
        for (std::size_t sk = 0; sk < samples_n; ++sk) {
          const double* colour = &linear[row[k * samples_n + sk] * 3u];
          sum[0] += colour[0];
          sum[1] += colour[1];
          sum[2] += colour[2];
        }
      }
    }
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(r) * w * 3;
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = to_srgb(sums[i] * share);
  }
  return rgb;
}
