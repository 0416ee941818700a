// Smooth colours: the continuous escape time, its place in the map, and the
// option end to end.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/colour_map.h"
#include "reel/smooth.h"
#include "reel/supersample.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

// Escape times computed independently (Python's complex doubles):
// mu = n + 1 - log2(log |z_n|) at the first |z_n|^2 >= 65536.
TEST(SmoothColours, EscapeTimesOfKnownPoints) {
  const struct {
    double x, y, param_re;
    double mu;
  } cases[] = {
      {1.0, 0.0, 0.0, 2.2956434102584176},  // z = 1, 2, 5, 26, 677
      {0.5, 0.0, 0.0, 4.768395849022913},   //
      {-3.0, 0.0, 3.0, 2.194654605171666},  // z = 0, -3, 6, 33, 1086
      {0.3, 0.6, 0.0, 14.657209138806637},  //
      {0.0, 0.0, 0.0, -1.0},                // never escapes
      {-1.0, 0.0, 0.0, -1.0},               // the cycle 0, -1 caught
  };
  for (const auto& c : cases) {
    const double mu = smooth_escape_time({c.param_re, 0.0, 50}, c.x, c.y);
    EXPECT_NEAR(mu, c.mu, 1e-9) << c.x << " " << c.y;
  }
}

TEST(SmoothColours, APointAtThreeHasTheExplorersColour) {
  // A point whose |z_k| is exactly 3 escapes in the explorer after k
  // iterations, colour N - k: its smooth index is that colour, and a point
  // a little further out lies between it and the next.
  const double at_three = 2 + 1 - std::log2(std::log(3.0));
  EXPECT_NEAR(smooth_index(at_three, 50), 48.0, 1e-12);
  EXPECT_NEAR(smooth_index(at_three - 0.25, 50), 48.25, 1e-12);
  EXPECT_NEAR(smooth_index(at_three, 1), 255.0, 1e-12);  // modulo 256
}

TEST(SmoothColours, FractionsMixNeighbouringEntries) {
  LinearPalette map{};
  for (int i = 0; i < 256; ++i) map[i * 3u] = i / 255.0, map[i * 3u + 1] = 1.0 - i / 255.0, map[i * 3u + 2] = 0.5;
  double rgb[3];
  smooth_colour(map, 10.25, rgb);
  EXPECT_NEAR(rgb[0], (0.75 * 10 + 0.25 * 11) / 255.0, 1e-15);
  EXPECT_NEAR(rgb[1], 1.0 - (0.75 * 10 + 0.25 * 11) / 255.0, 1e-15);
  smooth_colour(map, 255.5, rgb);  // entry 255 runs on into entry 0
  EXPECT_NEAR(rgb[0], 0.5 * 255 / 255.0, 1e-15);
}

// log2(log |z|) from the extended format's own logarithm, which gives the
// same bits everywhere, against the C library's in long double arithmetic.
TEST(SmoothColours, TheOwnLog2OfTheLogAgreesWithTheLibrarys) {
  for (const double size : {9.0, 65536.0, 65537.5, 1.0e5, 4.3e9, 1.0e300}) {
    const long double expected = std::log2(std::log(static_cast<long double>(size)) / 2);
    EXPECT_NEAR(log2_log_modulus(Extended{size}), static_cast<double>(expected), 4e-16 * std::fabs(expected) + 1e-18)
        << size;
  }
}

// The explorer colours a point that reaches |z|^2 >= 9 on its last allowed
// iteration; its smooth time is taken past the limit, not left black.
TEST(SmoothColours, APointThatEscapesOnTheLastIterationHasATime) {
  // c = 1: z = 1, 2, 5: |z|^2 first reaches 9 at the second iteration,
  // 65536 at the fourth (677).
  EXPECT_NEAR(smooth_escape_time({0.0, 0.0, 3}, 1.0, 0.0), 2.2956434102584176, 1e-9);
  EXPECT_LT(smooth_escape_time({0.0, 0.0, 2}, 1.0, 0.0), 0);  // not escaped within the limit
}

TEST(SmoothColours, TheOptionWritesSmoothPicturesAndNotExplorerStills) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 100.0}, 1) +
                       entry_for({{-0.75, 0.1, -0.16, -0.12, 0.0, 0.0}, 200.0}, 2));
  EXPECT_EQ(run({"--smooth", "--viewport", "160", "--quiet", "--out", in(dir, "v"), par}), EXIT_REEL_USAGE);
  ASSERT_EQ(run({"--smooth", "--frames", "3", "--size", "32x24", "--quiet", "--out", in(dir, "m"), par}), 0);
  ASSERT_EQ(run({"--smooth", "--size", "32x24", "--quiet", "--out", in(dir, "s"), par}), 0);
  for (const char* name : {"m/frame-00001.png", "m/frame-00003.png", "s/keyframe-0001.png"}) {
    int w = 0, h = 0;
    const auto rgb = decode_png(TempDir::read(in(dir, name)), w, h);
    ASSERT_EQ(w, 32) << name;
    ASSERT_EQ(h, 24) << name;
  }
  // The still's middle, -0.5 + 0i, is inside the set: black.
  int w = 0, h = 0;
  const auto still = decode_png(TempDir::read(in(dir, "s/keyframe-0001.png")), w, h);
  const std::size_t middle = (12u * 32u + 16u) * 3u;
  EXPECT_EQ(still[middle] + still[middle + 1] + still[middle + 2], 0);
}

}  // namespace
