#include "reel/supersample.h"

#include <algorithm>
#include <cmath>

namespace {

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linear_to_srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

}  // namespace

std::vector<std::uint8_t> average_samples(std::span<const std::uint8_t> samples, int width, int height, int n,
                                          const std::array<std::uint8_t, 768>& palette) {
  // The palette in linear light, once per picture.
  std::array<double, 768> linear{};
  for (std::size_t i = 0; i < linear.size(); ++i) linear[i] = srgb_to_linear(palette[i] / 255.0);

  const std::size_t wide = static_cast<std::size_t>(width) * static_cast<std::size_t>(n);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::vector<double> sums(static_cast<std::size_t>(width) * 3);
  const double share = 1.0 / (static_cast<double>(n) * n);
  for (int r = 0; r < height; ++r) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int sr = 0; sr < n; ++sr) {
      const std::uint8_t* row = samples.data() + (static_cast<std::size_t>(r) * n + sr) * wide;
      for (std::size_t k = 0; k < wide; ++k) {
        const double* colour = &linear[row[k] * 3u];
        double* sum = &sums[k / static_cast<std::size_t>(n) * 3];
        sum[0] += colour[0];
        sum[1] += colour[1];
        sum[2] += colour[2];
      }
    }
    std::uint8_t* out = rgb.data() + static_cast<std::size_t>(r) * width * 3;
    for (std::size_t i = 0; i < sums.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(linear_to_srgb(sums[i] * share), 0.0, 1.0) * 255.0));
    }
  }
  return rgb;
}
