// --dive: the step it appends down from the last entry, the boundary it
// keeps in sight all the way, and why it cannot dive.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "deep/deep_picture.h"
#include "support/deep_oracle.h"
#include "support/deep_support.h"
#include "support/reel_support.h"

namespace {

using namespace reel_test;

// --dive appends one step to the movie: frames from the last entry's view
// down to the asked half width. Down to the period-3 minibrot's size (about
// 0.02, framed at twice that) it ends at the nucleus, the real root of
// c^3 + 2 c^2 + c + 1, -1.75487766624669276004950889...; deeper it goes on
// along the boundary.
TEST(Dive, ListsOneStepMoreEndingAtTheNucleus) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.75, 0.0, -1.5, -1.125, 0.0, 0.0}, 100.0}, 1) +
                                           entry_for({{-1.75, 0.0, -0.1, -0.075, 0.0, 0.0}, 100.0}, 2));
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "0.05", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto to_nucleus = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(to_nucleus.size(), 9u);
  EXPECT_EQ(to_nucleus.back()[1].substr(0, 17), "-1.75487766624669") << to_nucleus.back()[1];
  EXPECT_EQ(std::stod(to_nucleus.back()[3]), -0.05);

  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "1e-30", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  // Two steps of four frames and the last: the dive's step is as long.
  ASSERT_EQ(frames.size(), 9u);
  const auto& end = frames.back();
  ASSERT_EQ(end.size(), 9u);
  EXPECT_EQ(end[0], "9");
  EXPECT_EQ(end[3], "-1e-30");
  EXPECT_EQ(end[4], "-7.5e-31");
  EXPECT_EQ(end[8], "deep");
  // Halfway: the half width 0.1 (1e-29)^(1/2) = 3.1623e-16, by the deep path.
  EXPECT_EQ(frames[6][3].substr(0, 6), "-3.162") << frames[6][3];
  EXPECT_NE(frames[6][3].find("e-16"), std::string::npos) << frames[6][3];
  EXPECT_EQ(frames[6][8], "deep");
  // The limit never falls on the way down, and past the palette's first turn
  // it keeps the first key's remainder, 100 modulo 256.
  for (std::size_t k = 5; k < frames.size(); ++k) {
    const long limit = std::stol(frames[k][5]);
    EXPECT_GE(limit, std::stol(frames[k - 1][5])) << k;
    if (limit >= 356) {
      EXPECT_EQ(limit % 256, 100) << k;
    }
  }

  // --shard spreads the dive's frames too: 1/3 has 1, 4 and 7.
  testing::internal::CaptureStdout();
  ASSERT_EQ(
      run({"--frames", "5", "--size", "64x48", "--dive", "1e-30", "--shard", "1/3", "--list", in(dir, "zoomreel.par")}),
      0);
  const auto shard = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(shard.size(), 3u);
  EXPECT_EQ(shard[2][0], "7");
  EXPECT_EQ(shard[2], frames[6]);

  // --dive nucleus: until the minibrot (of size about 0.02) fills the frame.
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--dive", "nucleus", "--list", in(dir, "zoomreel.par")}), 0);
  const auto filled = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(filled.size(), 9u);
  const double width = std::stod(filled.back()[3]);
  EXPECT_LT(width, -0.02);
  EXPECT_GT(width, -0.08);
}

// Deeper than the minibrot the dive once showed its inside alone, all
// black. Now every frame down to the last shows the boundary: the oracle,
// iterating the frames' pixels directly in MPFR, finds escaping points of
// several colours and points inside in each.
TEST(Dive, ShowsTheBoundaryAllTheWayDown) {
  TempDir dir;
  // The seahorse valley, about a minibrot of period 39 (size about 2e-6).
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{-0.75, 0.0, -1.5, -1.125, 0.0, 0.0}, 100.0}, 1) +
                  entry_for({{-0.7436438870371587, 0.1318259042053120, -1e-4, -7.5e-5, 0.0, 0.0}, 1000.0}, 2));
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "1e-60", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(frames.size(), 9u);
  for (std::size_t k = 6; k < frames.size(); ++k) {
    const std::set<long> colours = oracle_colours(frame_of_listed(frames[k]), 64, 48);
    EXPECT_GE(colours.size(), 3u) << "frame " << frames[k][0] << " at half width " << frames[k][3];
  }
  // The last frame is not the minibrot's inside: its centre escapes.
  const DeepFrame last = frame_of_listed(frames.back());
  BigReal zero(64);
  EXPECT_GT(sure_oracle_counter(last, zero.get(), zero.get(), last.limit), 0);
}

TEST(Dive, SaysWhyItCannotDive) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-1.75, 0.0, -0.01, -0.0075, 0.0, 0.0}, 100.0}, 1));
  // Inside the main cardioid's interior, far from any minibrot's nucleus but
  // the cardioid's own (period 1 at 0) which lies outside this small view.
  write_bytes(in(dir, "none.par"), entry_for({{-0.1, 0.6, -1e-6, -7.5e-7, 0.0, 0.0}, 100.0}, 1));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"--dive", "0"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "-1e-30"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "deep"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "0.5"}, 2, "below the last keyframe's"},
      // The minibrot (size about 0.02) is larger than the view already.
      {{"--dive", "nucleus"}, 2, "already fills"},
      {{"--dive", "1e-30", "--seconds", "2"}, 2, "not with --seconds"},
      {{"--dive", "1e-30", "--file=none.par"}, 1, "finds no way down"},
      {{"--dive", "nucleus", "--file=none.par"}, 1, "finds no minibrot"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    std::string file = in(dir, "zoomreel.par");
    for (const auto& a : c.args) {
      if (a == "--file=none.par") {
        file = in(dir, "none.par");
      } else {
        args.push_back(a);
      }
    }
    args.push_back("--list");
    args.push_back(file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args), c.status) << c.args[1];
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
