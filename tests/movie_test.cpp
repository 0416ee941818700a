// Movies made by zoomreel-render: the frames' spacing and listing, steady
// colours, supersampling, the time-left estimate, the video, and what the
// tool refuses.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/printable.h"
#include "full_output.h"
#include "installed.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/precision_note.h"
#include "reel/progress.h"
#include "reel/reel.h"
#include "reel/supersample.h"
#include "reel/work_estimate.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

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

// Three keyframes as a zoom a user makes: the whole set (diameter 7.5), a
// little closer (5), and far into the seahorse valley (0.005).
std::string zoom_entries() {
  return entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
         entry_for({{0.0, 0.0, -2.0, -1.5, 0.0, 0.0}, 100.0}, 2) +
         entry_for({{-0.7436, 0.1318, -0.002, -0.0015, 0.0, 0.0}, 1000.0}, 3);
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

// Near -0.75 the extended format's numbers lie 2^-64 apart: once a pixel's
// step is at most half that, adding it to a coordinate leaves it unchanged and
// neighbouring pixels are one point.
TEST(MoviePrecision, PixelsMergeWhereAStepNoLongerMovesTheCoordinate) {
  const struct {
    ReelView view;
    bool merge;
  } cases[] = {
      {{{-0.75, 0.0, -1e-17, -0.75e-17, 0.0, 0.0}, 50}, true},   // x step 1.6e-20 < 2^-65 = 2.7e-20
      {{{-0.75, 0.0, -1e-16, -0.75e-16, 0.0, 0.0}, 50}, false},  // x step 1.6e-19; y near 0, finely spaced
      {{{0.0, -0.75, -1e-16, -0.75e-17, 0.0, 0.0}, 50}, true},   // y step 1.6e-20 near -0.75
      {{{0.0, -0.75, -1e-16, -0.75e-16, 0.0, 0.0}, 50}, false},
      {{{-0.75, 0.0, -3.0, -2.25, 0.0, 0.0}, 50}, false},  // the whole set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixels_merge(c.view, 1280, 960), c.merge) << c.view.center_x << " " << c.view.half_height;
  }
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

// The palette colours of the pictures in a folder, read back from PNG.
std::vector<std::uint8_t> rgb_of(const std::string& path, int& width, int& height) {
  return decode_png(read_bytes(path), width, height);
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

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

TEST(MovieSupersampling, OneSampleGivesBackEveryPaletteColourExactly) {
  // Every 8-bit value goes into linear light and back unchanged.
  std::array<std::uint8_t, 768> palette{};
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

TEST(MovieTimeLeft, DeeperFramesAreJudgedByTheirIterations) {
  // A zoom whose frames' iterations, and times, grow by 5 % a frame: after
  // the first tenth the estimate is the true time left, where counting frames
  // would guess less than a tenth of it.
  std::vector<double> work;
  for (int i = 0; i < 100; ++i) work.push_back(1e6 * std::pow(1.05, i));
  constexpr double PER_ITERATION = 2e-9;
  TimeLeft left(work);
  EXPECT_LT(left.seconds_left(0.0, 0.0), 0.0);  // nothing to judge from yet
  double taken = 0;
  for (int i = 0; i < 10; ++i) left.picture_done(work[i] * PER_ITERATION), taken += work[i] * PER_ITERATION;
  double truth = 0;
  for (int i = 10; i < 100; ++i) truth += work[i] * PER_ITERATION;
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-9);
  EXPECT_GT(truth, 10 * (taken / 10 * 90));
  // Half of frame 11 rendered in its expected time changes nothing.
  EXPECT_NEAR(left.seconds_left(0.5, work[10] * PER_ITERATION / 2), truth - work[10] * PER_ITERATION / 2, truth * 1e-9);
}

TEST(MovieTimeLeft, AFramesIterationsAreCountedOnItsPoints) {
  // Each point counts its iterations and one more. Far outside the set every
  // point escapes at the first iteration; about c = 1 at the second
  // (z = 1, 2, 5); at 0 the point never escapes, and the cycle check ends it
  // long before the limit of 5000.
  EXPECT_DOUBLE_EQ(estimate_iterations({{100.0, 0.0, -1e-6, -1e-6, 0.0, 0.0}, 50}, 640, 480), 2.0 * 640 * 480);
  EXPECT_DOUBLE_EQ(estimate_iterations({{1.0, 0.0, -1e-9, -1e-9, 0.0, 0.0}, 50}, 640, 480), 3.0 * 640 * 480);
  EXPECT_LT(estimate_iterations({{0.0, 0.0, -1e-9, -1e-9, 0.0, 0.0}, 5000}, 640, 480), 100.0 * 640 * 480);
}

TEST(MovieTimeLeft, TheShareDoneIsTheWorkDoneAndOnlyGrows) {
  // Two shallow stills and a deep one: after the shallow ones 2 % of the work
  // is done, whatever the time left; halfway through the deep one, 51 %.
  TimeLeft left({1.0, 1.0, 98.0});
  EXPECT_DOUBLE_EQ(left.work_done(0.5), 0.005);
  left.picture_done(0.01);
  left.picture_done(0.01);
  EXPECT_DOUBLE_EQ(left.work_done(0.0), 0.02);
  EXPECT_DOUBLE_EQ(left.work_done(0.5), 0.51);
  left.picture_done(1.0);
  EXPECT_DOUBLE_EQ(left.work_done(0.0), 1.0);
}

TEST(MovieTimeLeft, TheBarCountsStillsAsStills) {
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(true, {1.0, 1.0}, 10, "stills");
    bar.frame_done(0.01, 0.0);
    bar.frame_done(0.01, 0.0);
    bar.finish();
  }
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("2/2 stills ["), std::string::npos) << shown;
  EXPECT_EQ(shown.find("frames"), std::string::npos) << shown;
}

TEST(MovieTimeLeft, AFramesOwnTimeIsLearntBesideItsIterations) {
  // Frames of 1e6 .. 1e7 iterations at 2 ns each plus 30 ms of their own:
  // after five of them the time left is the truth, where the time per
  // iteration alone would put the shallow frames' 30 ms on every iteration.
  std::vector<double> work;
  for (int i = 0; i < 20; ++i) work.push_back(1e6 * (1 + (i * 7) % 10));
  const auto seconds = [&](int i) { return work[i] * 2e-9 + 0.030; };
  TimeLeft left(work);
  for (int i = 0; i < 5; ++i) left.picture_done(seconds(i));
  double truth = 0;
  for (int i = 5; i < 20; ++i) truth += seconds(i);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-6);
}

TEST(MovieTimeLeft, WorkEstimatedLaterIsJudgedFromTheNearestEstimates) {
  // Nine frames estimated of 33: the first, the last and the ones that halve
  // the gaps three times; in between, the work changes by one ratio a frame.
  const std::vector<long> order = estimate_order(33, JUDGING_ESTIMATES);
  EXPECT_EQ(order, (std::vector<long>{0, 32, 16, 8, 24, 4, 12, 20, 28}));
  EXPECT_EQ(estimate_order(3, 65), (std::vector<long>{0, 2, 1}));
  EXPECT_EQ(estimate_order(1, 65), (std::vector<long>{0}));

  TimeLeft left = TimeLeft::to_be_estimated(33);
  left.picture_done(1.0);
  EXPECT_LT(left.seconds_left(0.0, 0.0), 0.0);  // nothing estimated yet
  for (const long frame : order) left.set_work(frame, 1e6 * std::pow(2.0, frame / 4.0));
  EXPECT_TRUE(left.judged());
  // Frame 0 took a second for its 1e6 iterations; the other 32 follow the
  // doubling every four frames, so the rest takes the sum of 2^(i/4).
  double truth = 0;
  for (int i = 1; i < 33; ++i) truth += std::pow(2.0, i / 4.0);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-9);
}

TEST(MovieTimeLeft, AdaptiveFramesAreJudgedByTheSamplesTheyCompute) {
  // Far outside the set every point escapes at once, every pixel is alike
  // and none gets more than its one sample: two iterations' worth a pixel,
  // against 2 x 2 samples of every pixel when all are computed.
  const ReelView far{{100.0, 0.0, -1e-6, -1e-6, 0.0, 0.0}, 50};
  EXPECT_DOUBLE_EQ(estimate_picture_work(far, {64, 48, 2, true}), 2.0 * 64 * 48);
  EXPECT_DOUBLE_EQ(estimate_picture_work(far, {64, 48, 2, false}), 4 * 2.0 * 64 * 48);
  // A view of the whole set: the pixels at its edge get every sample, so the
  // work lies between the first pass's and every sample's.
  const ReelView whole = fit_view({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 200}, 160, 120);
  const double adaptive = estimate_picture_work(whole, {160, 120, 2, true});
  EXPECT_GT(adaptive, estimate_iterations(whole, 160, 120));
  EXPECT_LT(adaptive, estimate_picture_work(whole, {160, 120, 2, false}));
}

TEST(MovieTimeLeft, NoFrameIsQuickerThanTheWriter) {
  // Ten frames of 1e6 iterations at 2 ns each (2 ms) whose writer takes
  // 10 ms a frame: the rest, 10 frames, takes the writer's 100 ms.
  TimeLeft left(std::vector<double>(20, 1e6));
  for (int i = 0; i < 10; ++i) left.picture_done(0.002, 0.010);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), 0.002 + 9 * 0.010 + 0.010, 1e-9);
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

TEST(MovieRun, MessagesShowUnprintableBytesEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text", "plain text"},
      {std::string("nul\0tab\tbell\a", 13), "nul\\x00tab\\x09bell\\x07"},
      {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // well-formed UTF-8 stays
      {"\xff\xfe \xc3 \xc0\xaf \xed\xa0\x80", "\\xff\\xfe \\xc3 \\xc0\\xaf \\xed\\xa0\\x80"},  // malformed
      // Well-formed, but showing nothing: a byte-order mark, a zero-width space,
      // a right-to-left override, the C1 control sequence introducer.
      {"\xef\xbb\xbf"
       "0 0 0",
       "\\xef\\xbb\\xbf0 0 0"},
      {"a\xe2\x80\x8b"
       "b \xe2\x80\xae"
       "rev \xc2\x9b"
       "2J",
       "a\\xe2\\x80\\x8bb \\xe2\\x80\\xaerev \\xc2\\x9b2J"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;

  // A line of a binary file is quoted escaped, once, by the renderer and by
  // anything else that reads entries.
  TempDir dir;
  const std::string bad = "ZoomReel1 \x01\\ \x1b[2J { ; diameter=1, maxiter=5\n";
  write_bytes(in(dir, "bad.par"), bad + "  reset\n  colors\n  }\n");
  const KeyframeFile file = parse_keyframes(read_bytes(in(dir, "bad.par")));
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_NE(file.problems[0].message.find("\"ZoomReel1 \\x01\\\\ \\x1b[2J {"), std::string::npos)
      << file.problems[0].message;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({in(dir, "bad.par")}), EXIT_REEL_USAGE);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"ZoomReel1 \\x01\\\\ \\x1b[2J {"), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos);
}

TEST(MovieOptions, OptionsThatCannotGoTogetherEndWithStatusTwo) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const std::vector<std::vector<std::string>> cases = {
      {"--seconds", "0", par},
      {"--seconds", "-1", par},
      {"--seconds", "nan", par},
      {"--seconds", "2", "--frames", "4", par},
      {"--seconds", "1e7", par},  // more frames than a run may have
      {"--supersample", "0", par},
      {"--supersample", "9", par},
      {"--colours", "rainbow", "--seconds", "1", par},
      {"--colours", "steady", par},            // stills have the explorer's colours
      {"--crf", "18", "--seconds", "1", par},  // no video
      {"--crf", "52", "--seconds", "1", "--video", "a.mp4", par},
      {"--list", "--seconds", "1", "--video", "a.mp4", par},
      {"--size", "16384x16384", "--supersample", "2", "--seconds", "1", par},  // frames are held whole
      {"--size", "16385x8", "--seconds", "1", par},
      {"--size", "2147483647x8", "--supersample", "2", par},  // more samples a side than a still may have
      {"--rows", "5:4", par},
      {"--rows", "1:961", par},  // past the default 960 rows
      {"--rows", "1:2", "--seconds", "1", par},
      {"--fps", "24", par},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run(args), EXIT_REEL_USAGE) << joined;
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().extension(), ".par") << entry.path();  // nothing rendered
  }
}

// Refusals name the limit they apply, and an option given twice is refused
// rather than one of its values dropped.
TEST(MovieOptions, RefusalsNameTheLimitAndAnOptionGivenTwice) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--range", "1:99999999999", par},
       "--range wants FIRST:LAST, whole numbers from 1 to 10000000 with FIRST <= LAST, not \"1:99999999999\""},
      {{"--shard", "1/99999999", par},
       "--shard wants K/N (share K of N, 1 <= K <= N <= 10000000) or slurm/N, not \"1/99999999\""},
      {{"--size", "8x6", "--list", "--size=16x12", par}, "--size is given twice; give it once"},
      {{"--frames", "3", "--frames", "3", par}, "--frames is given twice; give it once"},
      {{"--out", "a", "--out", "b", par}, "--out is given twice; give it once"},
      // An option is never the value of the one before it.
      {{"--out", "--force", par},
       "--out needs a value before the option --force (write --out=--force for a value that is spelt like an "
       "option)"},
      {{"--size", "--frames=3", par},
       "--size needs a value before the option --frames=3 (write --size=--frames=3 for a value that is spelt like "
       "an option)"},
      {{"--join"}, "--join needs the still to write and the strips to put together, top first"},
      {{"--join", "poster.png"}, "--join needs the still to write and the strips to put together, top first"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.args), EXIT_REEL_USAGE) << c.said;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zoomreel-render: " + c.said + "\nTry 'zoomreel-render --help' for the options.\n");
  }
  // A flag said twice changes nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list", "--list", "--quiet", "--quiet", par}), 0);
  testing::internal::GetCapturedStdout();

  // A parameter file is read up to 64 MB, and the refusal says so.
  const std::string huge = in(dir, "huge.par");
  write_bytes(huge, "");
  fs::resize_file(huge, 64L * 1024 * 1024 + 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--list", huge}), EXIT_REEL_USAGE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zoomreel-render: cannot read " + huge + ": larger than 64 MB, the most a parameter file may hold\n");
}

// The colour map goes beside the parameter file: never into /dev for a
// file given as /dev/stdin.
TEST(MovieOptions, TheMapIsWrittenOnlyBesideTheParameterFileItself) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const int saved = dup(STDIN_FILENO);
  const int file = open(par.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  dup2(file, STDIN_FILENO);
  close(file);
  testing::internal::CaptureStderr();
  const int status = run({"--write-map", "/dev/stdin"});
  const std::string said = testing::internal::GetCapturedStderr();
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(status, EXIT_REEL_USAGE);
  EXPECT_EQ(said,
            "zoomreel-render: --write-map writes zoomreel.map beside the parameter file, and /dev/stdin leads to " +
                par + ": name the file itself\n");
  EXPECT_FALSE(fs::exists("/dev/zoomreel.map"));
  EXPECT_FALSE(fs::exists(in(dir, "zoomreel.map")));
  // Named as itself, and through a link beside it, it gets its map.
  fs::create_symlink("zoomreel.par", in(dir, "link.par"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--write-map", in(dir, "link.par")}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(in(dir, "zoomreel.map")));
}

TEST(MovieVideo, TheVideoHoldsEveryFrame) {
  REQUIRE_PROGRAMS("ffmpeg ffprobe");
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), zoom_entries());
  ASSERT_EQ(run({"--size", "64x48", "--seconds", "0.5", "--fps", "24", "--crf", "23", "--quiet", "--out",
                 in(dir, "frames"), "--video", in(dir, "zoom.mp4"), in(dir, "zoomreel.par")}),
            0);
  const std::string probe =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,width,height,codec_name -of csv=p=0 '" +
      in(dir, "zoom.mp4") + "' > '" + in(dir, "probe.txt") + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  EXPECT_EQ(read_bytes(in(dir, "probe.txt")), "h264,64,48,12\n");  // 0.5 s at 24 fps
}

}  // namespace
