// Supersampling: each pixel its samples averaged in linear light, and one
// sample the palette's colour exactly.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/supersample.h"
#include "reel_support.h"
#include "temp_dir.h"

using namespace reel_test;

namespace {

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double linear_to_srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

TEST(MovieSupersampling, OneSampleGivesBackEveryPaletteColourExactly) {
  // Every 8-bit value goes into linear light and back unchanged.
  RgbPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 256);
  std::vector<std::uint8_t> indices(256);
  for (int i = 0; i < 256; ++i) indices[i] = static_cast<std::uint8_t>(i);
  const auto rgb = average_samples(indices, 16, 16, 1, palette);
  ASSERT_EQ(rgb.size(), palette.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_EQ(rgb[i], palette[i]) << i;
}

TEST(MovieSupersampling, EachPixelIsItsSamplesAveragedInLinearLight) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.7436, 0.1318, -0.012, -0.009, 0.0, 0.0}, 400.0}, 1));
  for (const int n : {2, 3}) {
    SCOPED_TRACE(n);
    const std::string big = in(dir, "big" + std::to_string(n)), small = in(dir, "small" + std::to_string(n));
    const std::string size = std::to_string(16 * n) + "x" + std::to_string(12 * n);
    ASSERT_EQ(run({"--size", size, "--quiet", "--out", big, in(dir, "zoomreel.par")}), 0);
    ASSERT_EQ(run({"--size", "16x12", "--supersample", std::to_string(n), "--quiet", "--out", small,
                   in(dir, "zoomreel.par")}),
              0);
    int bw = 0, bh = 0, sw = 0, sh = 0;
    const auto plain = rgb_of(big + "/keyframe-0001.png", bw, bh);
    const auto averaged = rgb_of(small + "/keyframe-0001.png", sw, sh);
    ASSERT_EQ(bw, 16 * n);
    ASSERT_EQ(sw, 16);
    ASSERT_EQ(sh, 12);
    long mixed = 0;
    for (int r = 0; r < 12; ++r) {
      for (int k = 0; k < 16; ++k) {
        for (int c = 0; c < 3; ++c) {
          double sum = 0;
          for (int dr = 0; dr < n; ++dr) {
            for (int dk = 0; dk < n; ++dk) {
              sum += srgb_to_linear(plain[((r * n + dr) * bw + k * n + dk) * 3 + c] / 255.0);
            }
          }
          const double expected = std::round(linear_to_srgb(sum / (n * n)) * 255.0);
          const int got = averaged[(r * 16 + k) * 3 + c];
          ASSERT_NEAR(got, expected, 0.5) << "pixel " << k << "," << r << " channel " << c;
          if (got != plain[((r * n) * bw + k * n) * 3 + c]) ++mixed;
        }
      }
    }
    EXPECT_GT(mixed, 50);  // the view has detail below the pixel
  }
}

// The decoding into linear light is a table of constants, the same on every
// machine (scripts/srgb_table.py works each one out apart from any pow()).
// Here, where glibc's pow() is what the pictures were made with before, the
// table holds exactly its values, so that no picture changes: the palette's
// channels, and the midpoints at which rounding back moves to the next value.
TEST(Supersample, TheDecodingTableIsTheSrgbFormula) {
  const auto formula = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  RgbPalette every_value{};
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<std::uint8_t>(i);
  const LinearPalette linear = linear_palette(every_value);
#if defined(__GLIBC__) && defined(__x86_64__)
  for (int j = 0; j < 256; ++j) {
    EXPECT_EQ(linear[static_cast<std::size_t>(j)], formula(j / 255.0)) << j;
    if (j == 255) break;
    const double midpoint = formula((j + 0.5) / 255.0);
    // At the midpoint and above it rounds up; just below it, down.
    EXPECT_EQ(linear_to_srgb_8bit(midpoint), j + 1) << j;
    EXPECT_EQ(linear_to_srgb_8bit(std::nextafter(midpoint, 0.0)), j) << j;
  }
#else
  (void)formula;
#endif
  EXPECT_EQ(linear[255], 1.0);
  EXPECT_EQ(linear_to_srgb_8bit(0.0), 0);
  EXPECT_EQ(linear_to_srgb_8bit(1.0), 255);
}

}  // namespace
