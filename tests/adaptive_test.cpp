// Supersampling where it shows, against every sample of every pixel.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep/deep_picture.h"
#include "pictures/picture.h"
#include "reel/adaptive.h"
#include "reel/colour_map.h"
#include "reel/supersample.h"

namespace {

constexpr int W = 120, H = 90;

// The seahorse valley at width 7e-6 (much of it at the set's edge), a
// shallow view of the whole set, and the cardioid's edge at a high limit.
const ReelView VIEWS[] = {
    fit_view({{-0.743643887037151, 0.131825904205330, -3.37780539273e-06, -2.53335404545e-06, 0.0, 0.0}, 656}, W, H),
    fit_view({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50}, W, H),
    fit_view({{-0.75, 0.1, -0.3, -0.225, 0.0, 0.0}, 2000}, W, H),
};

TEST(AdaptiveSamples, OneSampleIsTheExplorersPixel) {
  const auto palette = palette_8bit();
  const auto indices = render_picture(VIEWS[0], W, H, 2);
  const auto rgb = adaptive_picture(VIEWS[0], W, H, 1, palette, 2);
  ASSERT_EQ(rgb.size(), indices.size() * 3);
  for (std::size_t p = 0; p < indices.size(); ++p) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[p * 3 + c], palette[indices[p] * 3u + c]) << p;
  }
}

// Against the every-pixel form: each pixel whose samples are not all of one
// colour (a pixel of an edge) is averaged exactly as there, and the mean
// difference is within a level of 255.
TEST(AdaptiveSamples, EdgesGetEverySampleAndTheRestDiffersLittle) {
  const auto palette = palette_8bit();
  for (const int n : {2, 4}) {
    for (std::size_t v = 0; v < std::size(VIEWS); ++v) {
      const auto samples = render_picture(VIEWS[v], W * n, H * n, 2);
      const auto every = average_samples(samples, W, H, n, palette);
      const auto rgb = adaptive_picture(VIEWS[v], W, H, n, palette, 2);
      ASSERT_EQ(rgb.size(), every.size());
      long total = 0, missed = 0, edges = 0;
      int largest = 0;
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const std::size_t p = static_cast<std::size_t>(y) * W + x;
          bool edge = false;
          const std::uint8_t first = samples[static_cast<std::size_t>(y) * n * W * n + static_cast<std::size_t>(x) * n];
          for (int sy = 0; sy < n; ++sy) {
            for (int sx = 0; sx < n; ++sx) {
              edge |= samples[(static_cast<std::size_t>(y) * n + sy) * W * n + static_cast<std::size_t>(x) * n + sx] !=
                      first;
            }
          }
          bool same = true;
          for (int c = 0; c < 3; ++c) {
            const int d = std::abs(rgb[p * 3 + c] - every[p * 3 + c]);
            total += d;
            largest = std::max(largest, d);
            same &= d == 0;
          }
          edges += edge;
          missed += edge && !same;
        }
      }
      const double mean = static_cast<double>(total) / (3.0 * W * H);
      RecordProperty("view" + std::to_string(v) + "_n" + std::to_string(n) + "_missed", static_cast<int>(missed));
      std::printf("view %zu, %dx%d: mean %.4f, largest %d, edge pixels %ld, missed %ld\n", v, n, n, mean, largest,
                  edges, missed);
      EXPECT_LE(mean, 1.0) << "view " << v << ", " << n << "x" << n;
      EXPECT_LE(missed * 100, edges) << "view " << v << ", " << n << "x" << n
                                     << ": more than 1 % of edge pixels missed";
    }
  }
}

// At the main cardioid's edge at a high limit, filaments of the outside pass
// between the first pass's samples, inside the set, all black: a pixel whose
// sample ran to the limit without settling into a cycle gets every sample,
// so no pixel is far from the picture of every sample.
TEST(AdaptiveSamples, FilamentsBetweenBlackSamplesAreCaught) {
  const auto palette = palette_8bit();
  constexpr int EW = 320, EH = 240;
  const ReelView edge = fit_view({{-0.75, 0.1, -0.3, -0.225, 0.0, 0.0}, 2000}, EW, EH);
  for (const int n : {2, 4}) {
    const auto every = average_samples(render_picture(edge, EW * n, EH * n, 2), EW, EH, n, palette);
    const auto rgb = adaptive_picture(edge, EW, EH, n, palette, 2);
    ASSERT_EQ(rgb.size(), every.size());
    int largest = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) largest = std::max(largest, std::abs(rgb[i] - every[i]));
    EXPECT_LE(largest, 32) << n << "x" << n;
  }
}

TEST(AdaptiveSamples, BandsGiveTheRowsOfTheWholePicture) {
  const auto palette = palette_8bit();
  const auto whole = adaptive_picture(VIEWS[0], W, H, 3, palette, 3);
  for (const int band : {1, 2, 7, 89}) {
    std::vector<std::uint8_t> joined;
    for (int r = 0; r < H; r += band) {
      const auto rows = adaptive_rows(VIEWS[0], W, H, 3, r, std::min(band, H - r), palette, 2);
      joined.insert(joined.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(joined, whole) << "bands of " << band;
  }
}

// Deep frames by the same rule: beside the Misiurewicz point i at 1e-20 and
// the minibrot of the oracle's table at 1e-20, against every sample of
// every pixel, and in bands.
TEST(AdaptiveSamples, DeepFramesGetEverySampleAtTheirEdges) {
  const auto palette = palette_8bit();
  constexpr int DW = 64, DH = 48;
  const DeepView views[] = {
      {"0", "1", "1e-20", "0.75e-20", 5000},
      {"1.0420054113421313e-10", "1.0000000002088237235797", "1.6436071127291765e-19", "1.2327053345468824e-19", 5000},
  };
  for (const DeepView& view : views) {
    DeepFrame frame;
    std::string error;
    ASSERT_TRUE(deep_frame_from_view(view, frame, error)) << error;
    for (const int n : {2, 3}) {
      const auto samples = render_deep_picture(frame, DW * n, DH * n, 2);
      const auto every = average_samples(samples, DW, DH, n, palette);
      const DeepPicture picture(frame, DW * n, DH * n);
      const auto rgb = adaptive_deep_rows(picture, DW, DH, n, 0, DH, palette, 2);
      ASSERT_EQ(rgb.size(), every.size());
      long total = 0, missed = 0, edges = 0;
      for (int y = 0; y < DH; ++y) {
        for (int x = 0; x < DW; ++x) {
          const std::size_t p = static_cast<std::size_t>(y) * DW + x;
          const auto sample = [&](int sx, int sy) {
            return samples[(static_cast<std::size_t>(y) * n + sy) * DW * n + static_cast<std::size_t>(x) * n + sx];
          };
          bool edge = false, same = true, first = true;
          for (int sy = 0; sy < n; ++sy) {
            for (int sx = 0; sx < n; ++sx) edge |= sample(sx, sy) != sample(0, 0);
          }
          for (int c = 0; c < 3; ++c) {
            total += std::abs(rgb[p * 3 + c] - every[p * 3 + c]);
            same &= rgb[p * 3 + c] == every[p * 3 + c];
            // or the colour of its middle sample, which the first pass takes
            first &= rgb[p * 3 + c] == palette[sample(n / 2, n / 2) * 3u + c];
          }
          EXPECT_TRUE(same || first) << "pixel " << x << ", " << y;
          edges += edge;
          missed += edge && !same;
        }
      }
      EXPECT_LE(static_cast<double>(total) / (3.0 * DW * DH), 1.0) << view.center_re << ", " << n << "x" << n;
      EXPECT_LE(missed * 100, edges) << view.center_re << ", " << n << "x" << n;
      // The rows of a band are those of the whole picture.
      std::vector<std::uint8_t> joined;
      for (int r = 0; r < DH; r += 7) {
        const auto rows = adaptive_deep_rows(picture, DW, DH, n, r, std::min(7, DH - r), palette, 2);
        joined.insert(joined.end(), rows.begin(), rows.end());
      }
      EXPECT_EQ(joined, rgb) << view.center_re << ", " << n << "x" << n;
    }
  }
}

}  // namespace
