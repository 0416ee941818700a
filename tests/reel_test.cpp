// zoomreel-render's runs: stills in the explorer's colours, animations
// between the keys, the frames' spacing and listing, steady colours, the
// pictures past the precision limit named, and what a run refuses.
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "full_output.h"
#include "installed.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"
#include "zoomreel_version.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

TEST(ReelRun, StillsArePicturesInTheExplorersColours) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1));
  ASSERT_EQ(run({"--size", "40x30", "--out", in(dir, "out"), "--quiet", par}), 0);
  int width = 0, height = 0;
  const auto rgb = decode_png(read_bytes(in(dir, "out/keyframe-0001.png")), width, height);
  ASSERT_EQ(width, 40);
  ASSERT_EQ(height, 30);
  const auto colours = palette_8bit();
  const auto picture = render_picture({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50}, 40, 30, 2);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    ASSERT_EQ(rgb[i * 3], colours[picture[i] * 3]) << i;
    ASSERT_EQ(rgb[i * 3 + 1], colours[picture[i] * 3 + 1]) << i;
    ASSERT_EQ(rgb[i * 3 + 2], colours[picture[i] * 3 + 2]) << i;
  }
  // The top-left point 3 - 2.25i has colour 49, the palette's (53, 52, 10).
  EXPECT_EQ(rgb[0], 215);
  EXPECT_EQ(rgb[1], 210);
  EXPECT_EQ(rgb[2], 40);
}

class ReelAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    par_ = in(dir_, "zoomreel.par");
    write_bytes(par_, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
                          entry_for({{-0.75, 0.1, -0.3, -0.225, 0.0, 0.0}, 90.0}, 2) +
                          entry_for({{-0.7436, 0.1318, -0.003, -0.00225, 0.05, -0.02}, 400.0}, 3));
  }
  int render(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--size", "24x18", "--quiet", "--out", in(dir_, out)};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(par_);
    return run(args);
  }
  std::string picture(const std::string& out, const std::string& name) {
    return read_bytes(in(dir_, out + "/" + name));
  }
  TempDir dir_;
  std::string par_;
};

TEST_F(ReelAnimation, FirstAndLastFramesOfEachStepAreTheKeyframesStills) {
  ASSERT_EQ(render("stills", {}), 0);
  // In the explorer's colours and one sample per pixel, the keyframes' frames
  // are their stills.
  ASSERT_EQ(render("all", {"--frames", "4", "--colours", "explorer", "--supersample", "1"}), 0);
  // Three keyframes, four frames from each to the next: 7 frames.
  EXPECT_EQ(std::distance(fs::directory_iterator(in(dir_, "all")), fs::directory_iterator()), 7);
  const std::string key1 = picture("stills", "keyframe-0001.png");
  ASSERT_FALSE(key1.empty());
  EXPECT_EQ(picture("all", "frame-00001.png"), key1);
  EXPECT_EQ(picture("all", "frame-00004.png"), picture("stills", "keyframe-0002.png"));
  EXPECT_EQ(picture("all", "frame-00007.png"), picture("stills", "keyframe-0003.png"));
  EXPECT_NE(picture("all", "frame-00002.png"), key1);
}

TEST_F(ReelAnimation, ARangeGivesTheSameFramesAsAFullRun) {
  ASSERT_EQ(render("all", {"--frames", "4"}), 0);
  ASSERT_EQ(render("part", {"--frames", "4", "--range", "3:5"}), 0);
  ASSERT_EQ(render("tail", {"--frames", "4", "--range", "6:99"}), 0);  // past the end stops at the end
  EXPECT_EQ(std::distance(fs::directory_iterator(in(dir_, "part")), fs::directory_iterator()), 3);
  for (const char* name : {"frame-00003.png", "frame-00004.png", "frame-00005.png"}) {
    EXPECT_EQ(picture("part", name), picture("all", name)) << name;
  }
  EXPECT_EQ(picture("tail", "frame-00007.png"), picture("all", "frame-00007.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(in(dir_, "tail")), fs::directory_iterator()), 2);
}

TEST_F(ReelAnimation, BadOptionsAndUnusableFilesEndWithStatusTwo) {
  const std::string empty = in(dir_, "empty.par");
  write_bytes(empty, "nothing to see\r\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", par_},
      {par_, par_},
      {},
      {"--size", "0x10", par_},
      {"--size", "640", par_},
      {"--frames", "1", par_},
      {"--frames", "many", par_},
      {"--range", "5:2", par_},
      {"--range", "9", par_},
      {"--range", "4:5", par_},  // three keyframes: no picture 4
      {"--video", in(dir_, "a.mp4"), par_},
      {"--frames", "4", "--range", "1:2", "--video", in(dir_, "a.mp4"), par_},
      {"--size", "25x18", "--frames", "4", "--video", in(dir_, "a.mp4"), par_},
      {"--write-map", "--frames", "4", par_},
      {"--version=1"},
      {in(dir_, "missing.par")},
      {dir_.path().string()},
      {empty},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run(args), EXIT_REEL_USAGE) << joined;
  }
  EXPECT_EQ(run({"--help"}), 0);
}

TEST_F(ReelAnimation, VersionIsOneLineAndRendersNothing) {
  testing::internal::CaptureStdout();
  const int status = run({"--version", "--out", in(dir_, "out"), par_});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("zoomreel-render ") + ZOOMREEL_VERSION + "\n");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(in(dir_, "out")));
}

TEST_F(ReelAnimation, VideoIsAssembledWhenFfmpegIsThere) {
  REQUIRE_PROGRAMS("ffmpeg");
  // A name that ffmpeg would otherwise read as an option, in the current directory.
  ASSERT_EQ(render("frames", {"--frames", "3", "--video", "-zoom.mp4"}), 0);
  EXPECT_GT(fs::file_size(in(dir_, "-zoom.mp4")), 0u);
  EXPECT_EQ(render("frames", {"--frames", "3", "--video", in(dir_, "-zoom.mp4")}), EXIT_REEL_FAILED);
}

TEST_F(ReelAnimation, VideoWithoutFfmpegIsAClearErrorBeforeAnyRendering) {
  const char* saved = std::getenv("PATH");
  const std::string path = saved != nullptr ? saved : "";
  setenv("PATH", dir_.path().c_str(), 1);
  const int status = render("video", {"--frames", "4", "--video", in(dir_, "a.mp4")});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(status, EXIT_REEL_USAGE);
  EXPECT_FALSE(fs::exists(in(dir_, "video")));
}

struct ListedFrame {
  long number;
  double center_x, center_y, half_width, half_height;
  long limit;
  double param_re, param_im;
  bool past_precision = false;  // marked with the path it takes there: "deep" or "precision-limit"
  std::string path;

  double diameter() const { return 2.0 * std::hypot(half_width, half_height); }
};

// What `--list` prints for the arguments, as text and as frames. Every line
// must have exactly the eight fields, and a ninth, the path ("deep", or
// "precision-limit" with a perturbation), only where the frame's neighbouring
// pixels are one point.
struct Listing {
  int status = -1;
  std::string text;
  std::vector<ListedFrame> frames;
};

Listing list_frames(std::vector<std::string> args) {
  args.insert(args.begin(), "--list");
  Listing listing;
  testing::internal::CaptureStdout();
  listing.status = run(args);
  std::fflush(stdout);
  listing.text = testing::internal::GetCapturedStdout();
  std::istringstream lines(listing.text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    ListedFrame f{};
    std::string rest;
    fields >> f.number >> f.center_x >> f.center_y >> f.half_width >> f.half_height >> f.limit >> f.param_re >>
        f.param_im;
    EXPECT_TRUE(fields) << "not eight fields: " << line;
    if (fields >> rest) {
      EXPECT_TRUE(rest == "deep" || rest == "precision-limit") << line;
      f.past_precision = true;
      f.path = rest;
      EXPECT_FALSE(fields >> rest) << "more than nine fields: " << line;
    }
    listing.frames.push_back(f);
  }
  return listing;
}

TEST(MovieList, ConsecutiveFramesOfAZoomShareOneRatioHoweverTheKeyframesAreSpaced) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), zoom_entries());
  const Listing listing = list_frames({"--seconds", "4", in(dir, "zoomreel.par")});
  ASSERT_EQ(listing.status, 0);
  ASSERT_EQ(listing.frames.size(), 120u);  // 4 s at 30 frames per second
  const Listing asked = list_frames({"--seconds", "4", "--colours", "explorer", in(dir, "zoomreel.par")});
  ASSERT_EQ(asked.frames.size(), 120u);
  // The first frame is the first keyframe, printed as the shortest text that
  // reads back to the same double.
  EXPECT_EQ(listing.text.substr(0, listing.text.find('\n')), "1 0 0 -3 -2.25 50 0 0");
  // From diameter 7.5 to 0.005 in 119 steps of one ratio.
  const double ratio = std::pow(7.5 / 0.005, 1.0 / 119.0);
  for (std::size_t i = 0; i < listing.frames.size(); ++i) {
    const ListedFrame& f = listing.frames[i];
    EXPECT_EQ(f.number, static_cast<long>(i) + 1);
    // Steady colours: the limit asked for until it is a turn of the palette
    // above the first keyframe's, then the nearest that keeps the first
    // limit's remainder.
    if (asked.frames[i].limit < 50 + 256) {
      EXPECT_EQ(f.limit, asked.frames[i].limit) << "frame " << f.number;
    } else {
      EXPECT_EQ(f.limit % 256, 50) << "frame " << f.number;
      EXPECT_LE(std::abs(f.limit - asked.frames[i].limit), 128) << "frame " << f.number;
    }
    if (i == 0) continue;
    EXPECT_NEAR(listing.frames[i - 1].diameter() / f.diameter(), ratio, ratio * 1e-9) << "frame " << f.number;
    EXPECT_GE(f.limit, listing.frames[i - 1].limit) << "frame " << f.number;
  }
  const ListedFrame& last = listing.frames.back();
  EXPECT_NEAR(last.center_x, -0.7436, 1e-15);
  EXPECT_NEAR(last.center_y, 0.1318, 1e-15);
  EXPECT_NEAR(last.half_width, -0.002, 1e-17);
  EXPECT_NEAR(last.half_height, -0.0015, 1e-17);
  EXPECT_EQ(last.limit, 1074);  // 1000 moved to the nearest count of remainder 50

  // With the explorer's colours the limits grow geometrically to 1000.
  const Listing explorer = list_frames({"--seconds", "4", "--colours", "explorer", in(dir, "zoomreel.par")});
  ASSERT_EQ(explorer.frames.size(), 120u);
  EXPECT_EQ(explorer.frames.back().limit, 1000);
}

TEST(MovieList, APanIsSpacedByItsTravelInViewWidths) {
  TempDir dir;
  // A pan of one view width (6), then a zoom by e: two stretches of one length.
  write_bytes(in(dir, "zoomreel.par"), entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
                                           entry_for({{6.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 2) +
                                           entry_for({{6.0, 0.0, -3.0 / M_E, -2.25 / M_E, 0.0, 0.0}, 50.0}, 3));
  const Listing listing = list_frames({"--seconds", "1.1", "--fps", "10", in(dir, "zoomreel.par")});
  ASSERT_EQ(listing.status, 0);
  ASSERT_EQ(listing.frames.size(), 11u);
  for (std::size_t i = 0; i <= 5; ++i) {
    EXPECT_NEAR(listing.frames[i].center_x, 1.2 * static_cast<double>(i), 1e-12) << i;
    EXPECT_DOUBLE_EQ(listing.frames[i].half_width, -3.0) << i;
  }
  for (std::size_t i = 6; i < 11; ++i) {
    EXPECT_NEAR(listing.frames[i - 1].diameter() / listing.frames[i].diameter(), std::exp(0.2), 1e-12) << i;
  }

  // A pan of ten view widths with a little zoom (x 1.11) is as long as its
  // travel, and a change of perturbation alone as long as its travel too:
  // lengths 10, 1 and 1, one frame a unit.
  write_bytes(in(dir, "turn.par"), entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
                                       entry_for({{60.0, 0.0, -2.7, -2.025, 0.0, 0.0}, 50.0}, 2) +
                                       entry_for({{60.0, 0.0, -2.7 / M_E, -2.025 / M_E, 0.0, 0.0}, 50.0}, 3) +
                                       entry_for({{60.0, 0.0, -2.7 / M_E, -2.025 / M_E, 2.7 / M_E * 2, 0.0}, 50.0}, 4));
  const Listing turn = list_frames({"--seconds", "1.3", "--fps", "10", in(dir, "turn.par")});
  ASSERT_EQ(turn.frames.size(), 13u);
  EXPECT_NEAR(turn.frames[10].center_x, 60.0, 1e-9);
  EXPECT_NEAR(turn.frames[10].half_width, -2.7, 1e-9);
  EXPECT_NEAR(turn.frames[11].half_width, -2.7 / M_E, 1e-9);
  EXPECT_NEAR(turn.frames[11].param_re, 0.0, 1e-9);
  EXPECT_NEAR(turn.frames[12].param_re, 2.7 / M_E * 2, 1e-12);
}

// Two keyframes of one view that differ only in their limit (the natural
// "d", then "e" many times, then "d"): the limit grows over frames, by one
// ratio a frame as a zoom's size shrinks, instead of jumping between two.
TEST(MovieList, ALimitOnlyStepIsSpreadOverFramesByTheRatioOfTheLimits) {
  TempDir dir;
  // A zoom by e^2 (length 2), then the limit from 100 to 739 (length ln 7.39, about 2).
  const double w = -3.0 / (M_E * M_E), h = -2.25 / (M_E * M_E);
  write_bytes(in(dir, "zoomreel.par"), entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 100.0}, 1) +
                                           entry_for({{0.0, 0.0, w, h, 0.0, 0.0}, 100.0}, 2) +
                                           entry_for({{0.0, 0.0, w, h, 0.0, 0.0}, 739.0}, 3));
  const double step = (2.0 + std::log(7.39)) / 20.0;  // the way's length a frame, 21 frames
  const Listing explorer =
      list_frames({"--seconds", "2.1", "--fps", "10", "--colours", "explorer", in(dir, "zoomreel.par")});
  ASSERT_EQ(explorer.status, 0);
  ASSERT_EQ(explorer.frames.size(), 21u);
  // Frames 11 to 21 show the second keyframe's view; from there each limit is
  // the one before times e^step, to the rounding of a whole count.
  for (std::size_t i = 10; i < 21; ++i) {
    EXPECT_NEAR(explorer.frames[i].half_width, w, 1e-12) << "frame " << i + 1;
    if (i > 10) {
      const double ratio =
          static_cast<double>(explorer.frames[i].limit) / static_cast<double>(explorer.frames[i - 1].limit);
      EXPECT_NEAR(ratio, std::exp(step), 0.01) << "frame " << i + 1;
    }
  }
  EXPECT_EQ(explorer.frames.back().limit, 739);

  // Steady colours: the limit asked for up to 356, a turn of the palette
  // above the first; from there it moves in steps of 256 to 612 (739 moved to
  // the nearest count of remainder 100), never more than one step between two
  // frames, so no black area shrinks at once.
  const Listing steady = list_frames({"--seconds", "2.1", "--fps", "10", in(dir, "zoomreel.par")});
  ASSERT_EQ(steady.frames.size(), 21u);
  for (std::size_t i = 1; i < 21; ++i) {
    const long grown = steady.frames[i].limit - steady.frames[i - 1].limit;
    if (explorer.frames[i].limit < 356) {
      EXPECT_EQ(steady.frames[i].limit, explorer.frames[i].limit) << "frame " << i + 1;
    } else {
      EXPECT_EQ(steady.frames[i].limit % 256, 100) << "frame " << i + 1;
      EXPECT_TRUE(grown >= 0 && grown <= 256) << "frame " << i + 1 << " grows by " << grown;
    }
  }
  EXPECT_EQ(steady.frames.back().limit, 612);
}

// A keyframe whose corners run the other way (its picture turned by half a
// turn, or mirrored) is named, and the animation keeps the first keyframe's
// way round instead of flipping over at that keyframe.
TEST(MovieList, AKeyframeTheOtherWayRoundIsNamedAndShownTheFirstKeyframesWay) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  const struct {
    double half_width, half_height;
    const char* how;
  } cases[] = {
      {1.0, 0.75, "turned by half a turn"},
      {1.0, -0.75, "mirrored left to right"},
      {-1.0, 0.75, "mirrored top to bottom"},
  };
  for (const auto& c : cases) {
    write_bytes(par, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
                         entry_for({{-0.5, 0.0, c.half_width, c.half_height, 0.0, 0.0}, 80.0}, 2));
    testing::internal::CaptureStderr();
    const Listing listing = list_frames({"--frames", "5", par});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zoomreel-render: " + par +
                  ":5: the corners of ZoomReel2 run the other way from the first keyframe's (its picture is " + c.how +
                  "); the animation shows it the first keyframe's way round\n");
    ASSERT_EQ(listing.frames.size(), 5u) << c.how;
    for (const ListedFrame& f : listing.frames) {
      EXPECT_LT(f.half_width, 0.0) << c.how << ", frame " << f.number;
      EXPECT_LT(f.half_height, 0.0) << c.how << ", frame " << f.number;
    }
    EXPECT_EQ(listing.frames.back().half_width, -1.0) << c.how;
    EXPECT_EQ(listing.frames.back().half_height, -0.75) << c.how;
  }
  // Stills show each entry as it is.
  testing::internal::CaptureStderr();
  const Listing stills = list_frames({par});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(stills.frames.size(), 2u);
  EXPECT_GT(stills.frames[1].half_height, 0.0);  // the last case, as written
}

TEST(MovieList, FramesPastThePrecisionLimitAreMarkedAndNamed) {
  TempDir dir;
  // A zoom about -0.6 (inside the set, where the repeat test ends points
  // early) from the whole set to half width 1e-18 in 20 frames.
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.6, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
                                           entry_for({{-0.6, 0.0, -1e-18, -0.75e-18, 0.0, 0.0}, 1000.0}, 2));
  testing::internal::CaptureStderr();
  const Listing listing = list_frames(
      {"--seconds", "2", "--fps", "10", "--supersample", "1", "--size", "1280x960", in(dir, "zoomreel.par")});
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(listing.status, 0);
  ASSERT_EQ(listing.frames.size(), 20u);
  // Frame i's half width is 3 (1e-18 / 3)^((i - 1) / 19); its pixels merge
  // once the step 2 |half width| / 1280 is below 2^-65: frames 19 and 20.
  for (const ListedFrame& f : listing.frames) {
    const double half_width = 3.0 * std::pow(1e-18 / 3.0, (f.number - 1) / 19.0);
    EXPECT_EQ(f.past_precision, 2 * half_width / 1280 < std::ldexp(1.0, -65)) << "frame " << f.number;
  }
  EXPECT_TRUE(listing.frames[18].past_precision && !listing.frames[17].past_precision);
  EXPECT_NE(said.find("frames 19-20 take the deep path"), std::string::npos) << said;
  EXPECT_EQ(listing.frames[19].path, "deep");

  // A run of those frames says so before it starts, with the whole run's time
  // and the share of it that goes to them; --quiet says nothing.
  testing::internal::CaptureStderr();
  const int status = run({"--seconds", "2", "--fps", "10", "--supersample", "1", "--size", "320x240", "--range",
                          "20:20", "--out", in(dir, "frames"), in(dir, "zoomreel.par")});
  const std::string started = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << started;
  EXPECT_NE(started.find("frame 20 takes the deep path"), std::string::npos) << started;
  EXPECT_NE(started.find("the whole run will take about "), std::string::npos) << started;
  EXPECT_NE(started.find(" % of it for those frames"), std::string::npos) << started;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--quiet", "--force", "--seconds", "2", "--fps", "10", "--supersample", "1", "--size", "320x240",
                 "--range", "20:20", "--out", in(dir, "frames"), in(dir, "zoomreel.par")}),
            0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // An ordinary zoom says nothing new.
  testing::internal::CaptureStderr();
  const Listing shallow = list_frames({"--seconds", "2", "--fps", "10", in(dir, "zoomreel.par"), "--range", "1:10"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(shallow.frames.size(), 10u);
  for (const ListedFrame& f : shallow.frames) EXPECT_FALSE(f.past_precision) << "frame " << f.number;
}

TEST(MovieList, FramesWithAPerturbationStayOnTheExplorersKernelPastTheLimit) {
  // The deep path starts every orbit at 0: a perturbed zoom keeps its flat
  // patches and is said to.
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.6, 0.0, -3.0, -2.25, 0.01, 0.0}, 50.0}, 1) +
                                           entry_for({{-0.6, 0.0, -1e-18, -0.75e-18, 0.01, 0.0}, 1000.0}, 2));
  testing::internal::CaptureStderr();
  const Listing listing = list_frames(
      {"--seconds", "2", "--fps", "10", "--supersample", "1", "--size", "1280x960", in(dir, "zoomreel.par")});
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(listing.frames.size(), 20u);
  EXPECT_EQ(listing.frames[19].path, "precision-limit");
  EXPECT_NE(said.find("frames 19-20 are past the precision limit"), std::string::npos) << said;
  EXPECT_EQ(said.find("deep path"), std::string::npos) << said;
}

TEST(MovieList, ARangeListsItsFramesAndStillsListTheirEntries) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), zoom_entries());
  const Listing full = list_frames({"--seconds", "1", in(dir, "zoomreel.par")});
  const Listing part = list_frames({"--seconds", "1", "--range", "29:99", in(dir, "zoomreel.par")});
  ASSERT_EQ(part.frames.size(), 2u);
  EXPECT_EQ(full.text.substr(full.text.find("\n29 ") + 1), part.text);
  // Stills: one line per keyframe with the keyframe's own limit; nothing is written.
  const Listing stills = list_frames({"--out", in(dir, "out"), in(dir, "zoomreel.par")});
  ASSERT_EQ(stills.frames.size(), 3u);
  EXPECT_EQ(stills.frames[1].limit, 100);
  EXPECT_EQ(stills.frames[2].limit, 1000);
  EXPECT_FALSE(fs::exists(in(dir, "out")));
}

// The listing is what scripts read to learn whether every frame is there:
// one cut short by a full disk fails, with one line, and so do --help and
// --version.
TEST(MovieList, AListingThatCannotBeWrittenFails) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), zoom_entries());
  const std::vector<std::vector<std::string>> cases = {
      {"--list", "--frames", "1000", in(dir, "zoomreel.par")},  // 1999 lines, many buffers full
      {"--help"},
      {"--version"},
  };
  for (const auto& args : cases) {
    int status = -1;
    const std::string said = with_full_stdout([&] { status = run(args); });
    EXPECT_EQ(status, EXIT_REEL_FAILED) << args[0];
    EXPECT_EQ(said, "zoomreel-render: cannot write to standard output: No space left on device\n") << args[0];
  }
}

TEST(MovieColours, SteadyColoursKeepEveryPixelThatEscapesInConsecutiveFrames) {
  TempDir dir;
  // One view; the limit grows from 50 to 300.
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 50.0}, 1) +
                                           entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 300.0}, 2));
  // How many pixels change colour between consecutive frames, though lit
  // (escaped, not black) in the earlier one: with the same view and a higher
  // limit such a pixel escapes at the same iteration in the later one too.
  const auto changed = [&](const std::string& colours) {
    const std::string out = in(dir, colours);
    EXPECT_EQ(run({"--frames", "6", "--colours", colours, "--supersample", "1", "--size", "64x48", "--quiet", "--out",
                   out, in(dir, "zoomreel.par")}),
              0);
    long changes = 0, lit = 0;
    for (int n = 1; n < 6; ++n) {
      int w = 0, h = 0, w2 = 0, h2 = 0;
      const auto a = rgb_of(out + "/frame-0000" + std::to_string(n) + ".png", w, h);
      const auto b = rgb_of(out + "/frame-0000" + std::to_string(n + 1) + ".png", w2, h2);
      EXPECT_EQ(a.size(), 64u * 48u * 3u);
      EXPECT_EQ(b.size(), a.size());
      for (std::size_t p = 0; p + 2 < std::min(a.size(), b.size()); p += 3) {
        if (a[p] == 0 && a[p + 1] == 0 && a[p + 2] == 0) continue;
        ++lit;
        if (a[p] != b[p] || a[p + 1] != b[p + 1] || a[p + 2] != b[p + 2]) ++changes;
      }
    }
    EXPECT_GT(lit, 5000);
    return changes;
  };
  EXPECT_EQ(changed("steady"), 0);
  EXPECT_GT(changed("explorer"), 1000);  // the explorer's colours repaint with every new limit
}

// A movie that starts where the limit is low (the explorer's start view has
// 50): the black areas fill as the limit grows over the frames, not in the
// one frame where a limit held at the first keyframe's would jump by 256.
TEST(MovieColours, SteadyColoursFillBlackAreasOverTheFramesFromALowFirstLimit) {
  TempDir dir;
  // Deep in the seahorse valley, mostly black at 65; the limit grows to 300.
  const ExplorerView valley{{-0.7436, 0.1318, -0.03, -0.0225, 0.0, 0.0}, 65.0};
  ExplorerView deeper = valley;
  deeper.max_iter = 300.0;
  write_bytes(in(dir, "zoomreel.par"), entry_for(valley, 1) + entry_for(deeper, 2));
  ASSERT_EQ(run({"--frames", "16", "--supersample", "1", "--size", "64x48", "--quiet", "--out", in(dir, "out"),
                 in(dir, "zoomreel.par")}),
            0);
  std::vector<double> differences;  // mean difference of each frame from the one before, in levels
  std::vector<std::uint8_t> before;
  for (int n = 1; n <= 16; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.png", n);
    int w = 0, h = 0;
    const auto frame = rgb_of(in(dir, "out") + name, w, h);
    ASSERT_EQ(frame.size(), 64u * 48u * 3u);
    if (!before.empty()) {
      double sum = 0;
      for (std::size_t k = 0; k < frame.size(); ++k) sum += std::abs(frame[k] - before[k]);
      differences.push_back(sum / static_cast<double>(frame.size()));
    }
    before = frame;
  }
  double total = 0, largest = 0;
  for (const double d : differences) total += d, largest = std::max(largest, d);
  EXPECT_GT(total, 1.0);  // the black areas do fill
  EXPECT_LT(largest, total / 4) << "one frame makes most of the change";
}

TEST(MovieRun, StillsAreNumberedByEntryAndOldFramesAreNotMixedIn) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  const std::string broken = "ZoomReel2         { ; diameter=5, maxiter=100\n  reset type=mandel corners=oops\n  }\n";
  write_bytes(par, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) + broken +
                       entry_for({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 60.0}, 3));
  ASSERT_EQ(run({"--size", "8x6", "--quiet", "--out", in(dir, "stills"), par}), 0);
  EXPECT_TRUE(fs::exists(in(dir, "stills/keyframe-0001.png")));
  EXPECT_FALSE(fs::exists(in(dir, "stills/keyframe-0002.png")));
  EXPECT_TRUE(fs::exists(in(dir, "stills/keyframe-0003.png")));

  // A movie of 5 frames, then one of 3 into the same folder: refused, and
  // nothing in the folder changes, unless --force.
  const std::string out = in(dir, "movie");
  ASSERT_EQ(run({"--size", "8x6", "--frames", "5", "--quiet", "--out", out, par}), 0);
  const std::string third = read_bytes(out + "/frame-00003.png");
  EXPECT_EQ(run({"--size", "8x6", "--frames", "3", "--quiet", "--out", out, par}), EXIT_REEL_FAILED);
  EXPECT_EQ(read_bytes(out + "/frame-00003.png"), third);
  EXPECT_EQ(run({"--size", "8x6", "--frames", "3", "--quiet", "--force", "--out", out, par}), 0);
  EXPECT_NE(read_bytes(out + "/frame-00003.png"), third);
}

}  // namespace
