// --strip: frames of a steady zoom made from one exponential strip, against
// the same frames drawn directly; shares of the frames; what is refused.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

// A zoom by 100 to the top of the set, as the explorer writes its entries
// (the half extents negative): detailed, yet at 64 x 48 pixels its direct
// frames of 4 x 4 samples agree with those of 8 x 8 within the goal below
// (a view that needs more samples than 4 x 4 cannot be judged against them).
std::string zoom_entries() {
  return entry_for({{-0.1011, 0.9563, -0.3, -0.225, 0.0, 0.0}, 100.0}, 1) +
         entry_for({{-0.1011, 0.9563, -0.003, -0.00225, 0.0, 0.0}, 300.0}, 2);
}
// The same zoom the other way.
std::string zoom_out_entries() {
  return entry_for({{-0.1011, 0.9563, -0.003, -0.00225, 0.0, 0.0}, 300.0}, 1) +
         entry_for({{-0.1011, 0.9563, -0.3, -0.225, 0.0, 0.0}, 100.0}, 2);
}
// A zoom by 1000 into the seahorse valley, to a centre of its own, a pan,
// and a zoom out by 10.
std::string zoom_and_pan_entries() {
  return entry_for({{-0.7436, 0.1318, -0.02, -0.015, 0.0, 0.0}, 600.0}, 1) +
         entry_for({{-0.74364, 0.13182, -0.00002, -0.000015, 0.0, 0.0}, 1200.0}, 2) +
         entry_for({{-0.74362, 0.13183, -0.00002, -0.000015, 0.0, 0.0}, 1200.0}, 3) +
         entry_for({{-0.74362, 0.13183, -0.0002, -0.00015, 0.0, 0.0}, 900.0}, 4);
}

struct Outcome {
  int status = -1;
  std::string messages;
};

Outcome run_quietly(const std::vector<std::string>& args) {
  testing::internal::CaptureStderr();
  Outcome r;
  r.status = run(args);
  r.messages = testing::internal::GetCapturedStderr();
  return r;
}

std::vector<std::string> frames_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> rgb_of(const std::string& path) {
  int width = 0, height = 0;
  return decode_png(read_bytes(path), width, height);
}

// The goal for a strip's frames against the same frames drawn directly with
// every one of 4 x 4 samples: a mean difference of at most 2 levels, and 99 %
// of the values within 16 levels; zooming in and out.
TEST(StripMovie, FramesAreCloseToDirectFramesOfEverySample) {
  for (const bool zoom_out : {false, true}) {
    SCOPED_TRACE(zoom_out ? "zooming out" : "zooming in");
    TempDir dir;
    const std::string par = in(dir, "zoom.par");
    write_bytes(par, zoom_out ? zoom_out_entries() : zoom_entries());
    const std::vector<std::string> common = {"--frames",      "60", "--size",    "64x48",
                                             "--supersample", "4",  "--threads", "2"};
    auto strip = common, direct = common;
    strip.insert(strip.end(), {"--strip", "--out", in(dir, "strip"), par});
    direct.insert(direct.end(), {"--supersample-all", "--quiet", "--out", in(dir, "direct"), par});
    const Outcome made = run_quietly(strip);
    ASSERT_EQ(made.status, 0) << made.messages;
    EXPECT_NE(made.messages.find("frames 1 to 60 from an exponential strip"), std::string::npos) << made.messages;
    ASSERT_EQ(run(direct), 0);

    const auto names = frames_in(in(dir, "strip"));
    ASSERT_EQ(names, frames_in(in(dir, "direct")));
    ASSERT_EQ(names.size(), 60u);
    double total = 0;
    long values = 0, far = 0;
    for (const auto& name : names) {
      const auto a = rgb_of(in(dir, "strip/" + name)), b = rgb_of(in(dir, "direct/" + name));
      ASSERT_EQ(a.size(), 64u * 48u * 3u) << name;
      ASSERT_EQ(a.size(), b.size()) << name;
      for (std::size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        total += d;
        far += d > 16;
        ++values;
      }
    }
    EXPECT_LE(total / static_cast<double>(values), 2.0);
    EXPECT_LE(static_cast<double>(far) / static_cast<double>(values), 0.01);
  }
}

// Shares of the frames of two strips, each computing the part of the strip its
// frames need, give the frames of one run byte for byte; a step that pans
// is drawn directly, with the very colours of a run without --strip.
TEST(StripMovie, SharesGiveTheFramesOfOneRunAndAPanIsDrawnDirectly) {
  TempDir dir;
  const std::string par = in(dir, "zoom.par");
  write_bytes(par, zoom_and_pan_entries());
  const std::vector<std::string> common = {"--frames", "40", "--size", "48x36", "--supersample", "1"};
  auto whole = common;
  whole.insert(whole.end(), {"--strip", "--threads", "3", "--out", in(dir, "whole"), par});
  const Outcome made = run_quietly(whole);
  ASSERT_EQ(made.status, 0) << made.messages;
  EXPECT_NE(made.messages.find("frames 1 to 39 from an exponential strip"), std::string::npos) << made.messages;
  EXPECT_NE(made.messages.find("frames 40 to 78 drawn directly"), std::string::npos) << made.messages;
  EXPECT_NE(made.messages.find("frames 79 to 118 from an exponential strip"), std::string::npos) << made.messages;
  // Four shares: each strip is split between two of them.
  for (const char* share : {"1/4", "2/4", "3/4", "4/4"}) {
    auto part = common;
    part.insert(part.end(),
                {"--strip", "--threads", "1", "--quiet", "--shard", share, "--out", in(dir, "shares"), par});
    ASSERT_EQ(run(part), 0) << share;
  }
  auto plain = common;
  plain.insert(plain.end(), {"--quiet", "--out", in(dir, "plain"), par});
  ASSERT_EQ(run(plain), 0);

  const auto names = frames_in(in(dir, "whole"));
  ASSERT_EQ(names.size(), 118u);
  ASSERT_EQ(names, frames_in(in(dir, "shares")));
  for (const auto& name : names) {
    EXPECT_EQ(read_bytes(in(dir, "whole/" + name)), read_bytes(in(dir, "shares/" + name))) << name;
  }
  for (int number = 40; number <= 78; ++number) {
    const std::string name = "frame-000" + std::to_string(number) + ".png";
    EXPECT_EQ(rgb_of(in(dir, "whole/" + name)), rgb_of(in(dir, "plain/" + name))) << name;
  }
}

TEST(StripMovie, StillsAndSmoothColoursAreRefusedWithTheReason) {
  TempDir dir;
  const std::string par = in(dir, "zoom.par");
  write_bytes(par, zoom_entries());
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--strip", par}, "--strip makes the frames of an animation"},
      {{"--strip", "--viewport", "320", par}, "--strip makes the frames of an animation"},
      {{"--strip", "--smooth", "--frames", "4", par}, "cannot be combined with --smooth"},
      {{"--strip=yes", "--frames", "4", par}, "--strip takes no value"},
  };
  for (const auto& c : cases) {
    const Outcome r = run_quietly(c.args);
    EXPECT_EQ(r.status, EXIT_REEL_USAGE) << c.says;
    EXPECT_NE(r.messages.find(c.says), std::string::npos) << r.messages;
  }
  EXPECT_EQ(frames_in(dir.path().string()), std::vector<std::string>{"zoom.par"});  // nothing rendered
}

}  // namespace
