// The keyframe reader: entries read back into views as the explorer wrote
// them, and each problem of a malformed or unusable entry named by its line.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arith/extended.h"
#include "explore/keyframe.h"
#include "formats/keyframe_reader.h"
#include "formats/printable.h"
#include "fresh_state.h"
#include "reel_support.h"
#include "temp_dir.h"
#include "view/view_state.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

TEST(ReelEntries, ExactViewsReadBackUnchanged) {
  // Corners that are exact doubles give back the view bit for bit.
  const struct {
    ExplorerView view;
    unsigned count;
  } cases[] = {
      {{{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 50},  // the default view
      {{{0.0, 0.0, 1.0, 1.0, 0.0, 0.0}, 20.0}, 20},     // both extents positive
      {{{-0.75, 0.125, -0x1p-20, -0x3p-22, 0.1, -0.25}, 300.7}, 300},
      {{{0.25, -0.5, -0.5, -0.375, 0.0, 0.3}, 70000.7}, 4464},  // params with one zero part
      {{{1.5, 2.0, 0.0, -1.0, -0.0625, 0.0}, 0.5}, 0},          // zero width; count 0
  };
  for (const auto& c : cases) {
    const std::string entry = entry_for(c.view, 7);
    const KeyframeFile file = parse_keyframes(entry);
    ASSERT_EQ(file.keyframes.size(), 1u) << entry;
    EXPECT_TRUE(file.problems.empty()) << entry;
    const ReelView& got = file.keyframes[0].view;
    EXPECT_EQ(file.keyframes[0].number, 7);
    EXPECT_EQ(got.center_x, c.view.center_x) << entry;
    EXPECT_EQ(got.center_y, c.view.center_y) << entry;
    EXPECT_EQ(got.half_width, c.view.half_width) << entry;
    EXPECT_EQ(got.half_height, c.view.half_height) << entry;
    EXPECT_EQ(got.limit, c.count) << entry;
    EXPECT_EQ(got.param_re, c.view.param_re) << entry;
    EXPECT_EQ(got.param_im, c.view.param_im) << entry;
  }
}

TEST(ReelEntries, ZoomedSessionViewsReadBackWithinTheLastDigit) {
  // Views as a session reaches them: the explorer's zoom multiplies the half
  // extents by 0.9 per step, so the values are nowhere near exact in binary.
  for (int steps : {1, 17, 60, 150, 320}) {
    set_view_corners(-0.743643887037151 - 3.0, -0.743643887037151 + 3.0, 0.131825904205330 - 2.25,
                     0.131825904205330 + 2.25, 50.0, 1);
    for (int i = 0; i < steps; ++i) {
      view_state.half_width = to_double(view_state.half_width * Extended{0.9});
      view_state.half_height = to_double(view_state.half_height * Extended{0.9});
    }
    view_state.param_re = 0.1;
    view_state.param_im = 1.0 / 3.0;
    const ViewState written = view_state;
    const std::string entry = keyframe_entry(1);
    const KeyframeFile file = parse_keyframes(entry);
    ASSERT_EQ(file.keyframes.size(), 1u) << entry;
    const Keyframe& k = file.keyframes[0];

    // Every 18-digit field gives back the double that was formatted.
    EXPECT_EQ(k.corners[0], to_double(Extended{written.center_x} - written.half_width)) << entry;
    EXPECT_EQ(k.corners[1], to_double(Extended{written.center_x} + written.half_width)) << entry;
    EXPECT_EQ(k.corners[2], to_double(Extended{written.center_y} - written.half_height)) << entry;
    EXPECT_EQ(k.corners[3], to_double(Extended{written.center_y} + written.half_height)) << entry;
    EXPECT_EQ(k.view.param_re, 0.1);
    EXPECT_EQ(k.view.param_im, 1.0 / 3.0);

    // The corners themselves are rounded, so centre and half extents come
    // back within one unit in the last place of the corners.
    const double x_unit = ulp(std::fmax(std::fabs(k.corners[0]), std::fabs(k.corners[1])));
    const double y_unit = ulp(std::fmax(std::fabs(k.corners[2]), std::fabs(k.corners[3])));
    EXPECT_LE(std::fabs(k.view.center_x - written.center_x), x_unit) << steps;
    EXPECT_LE(std::fabs(k.view.half_width - written.half_width), x_unit) << steps;
    EXPECT_LE(std::fabs(k.view.center_y - written.center_y), y_unit) << steps;
    EXPECT_LE(std::fabs(k.view.half_height - written.half_height), y_unit) << steps;
    EXPECT_EQ(k.view.limit, to_iteration_count(written.max_iter));
  }
}

TEST(ReelEntries, FileAppendedByExportReadsInOrderWithEitherLineEnd) {
  TempDir dir;  // the current directory, where the explorer appends
  view_state = ViewState{};
  set_view_state({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0});
  export_keyframe();
  view_state.half_width = -0.75;
  view_state.half_height = -0.5625;
  view_state.max_iter = 120.0;
  view_state.param_re = 0.5;
  export_keyframe();
  view_state.frame_count = 0;  // a second session numbers from 1 again
  export_keyframe();
  view_state.frame_count = 32767;  // the 16-bit count runs on from -32768
  export_keyframe();

  const std::string crlf = read_bytes(in(dir, PARAMETER_FILE));
  ASSERT_NE(crlf.find("\r\n"), std::string::npos);
  for (const std::string& text : {crlf, replace_all(crlf, "\r\n", "\n")}) {
    const KeyframeFile file = parse_keyframes(text);
    EXPECT_TRUE(file.problems.empty());
    ASSERT_EQ(file.keyframes.size(), 4u);
    EXPECT_EQ(file.keyframes[0].number, 1);
    EXPECT_EQ(file.keyframes[1].number, 2);
    EXPECT_EQ(file.keyframes[2].number, 1);
    EXPECT_EQ(file.keyframes[3].number, -32768);
    EXPECT_EQ(file.keyframes[1].line, 5);
    EXPECT_EQ(file.keyframes[0].view.param_re, 0.0);
    EXPECT_EQ(file.keyframes[1].view.half_width, -0.75);
    EXPECT_EQ(file.keyframes[1].view.limit, 120);
    EXPECT_EQ(file.keyframes[1].view.param_re, 0.5);
  }
}

TEST(ReelEntries, MalformedEntriesAreReportedByLineAndSkipped) {
  const std::string a = entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1);
  const std::string b = entry_for({{-0.5, 0.25, -0.25, -0.1875, 0.125, 0.0}, 80.0}, 2);
  const std::string c = entry_for({{0.0, 0.0, -1.5, -1.125, 0.0, 0.0}, 60.0}, 3);
  // Each case spoils entry b (lines 5 to 8) in one way; a and c still count.
  const struct {
    const char* what;
    std::string from, to;
    int line;
    std::size_t keyframes;
  } cases[] = {
      {"no brace", "ZoomReel2         { ;", "ZoomReel2 ;", 5, 2},
      {"count too big", "diameter=0.625, maxiter=80", "diameter=0.625, maxiter=70000", 5, 2},
      {"three corners", "corners=-0.25/-0.75/0.4375/", "corners=-0.25/-0.75/", 6, 2},
      {"corner not finite", "corners=-0.25/", "corners=inf/", 6, 2},
      {"hexadecimal corner", "corners=-0.25/", "corners=-0x1p-2/", 6, 2},
      {"counts disagree", "0.0625 maxiter=80", "0.0625 maxiter=81", 6, 2},
      {"another colouring", "params=0.125/0   colors=@zoomreel.map inside=0 bailout=9",
       "params=0.125/0   colors=@zoomreel.map inside=0 bailout=4", 7, 2},
      {"one param", "params=0.125/0 ", "params=0.125 ", 7, 2},
      {"no closing line", "bailout=9\r\n  }\r\nZoomReel3", "bailout=9\r\nZoomReel3", 8, 2},
      {"stray line", "  }\r\nZoomReel3", "  }\r\nnotes from the session\r\nZoomReel3", 9, 3},
  };
  for (const auto& k : cases) {
    const std::string text = replace_all(a + b + c, k.from, k.to);
    ASSERT_NE(text, a + b + c) << k.what << ": the case does not change the file";
    const KeyframeFile file = parse_keyframes(text);
    ASSERT_EQ(file.problems.size(), 1u) << k.what;
    EXPECT_EQ(file.problems[0].line, k.line) << k.what << ": " << file.problems[0].message;
    ASSERT_EQ(file.keyframes.size(), k.keyframes) << k.what;
    EXPECT_EQ(file.keyframes.front().number, 1) << k.what;
    EXPECT_EQ(file.keyframes.back().number, 3) << k.what;
    EXPECT_EQ(file.keyframes.back().line, k.keyframes == 3 ? 10 : (k.line == 8 ? 8 : 9)) << k.what;
  }
}

// The colouring line's message asks for the map the line names, any bare
// name, not for zoomreel.map.
TEST(ReelEntries, AColouringLineIsNamedWithItsOwnMap) {
  const std::string a = entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1);
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"colors=@my.map inside=1 bailout=9", "colors=@my.map inside=0 bailout=9"},
      {"colors=@my.map inside=0", "colors=@my.map inside=0 bailout=9"},
      {"colours=@my.map inside=0 bailout=9", "colors=@<map> inside=0 bailout=9"},
      {"colors=@ inside=0 bailout=9", "colors=@<map> inside=0 bailout=9"},
      {"colors=@\x1b[2J inside=0 bailout=4", "colors=@\\x1b[2J inside=0 bailout=9"},
  };
  for (const auto& k : cases) {
    const KeyframeFile file = parse_keyframes(replace_all(a, "colors=@zoomreel.map inside=0 bailout=9", k.line));
    ASSERT_EQ(file.problems.size(), 1u) << k.line;
    EXPECT_EQ(file.problems[0].message,
              std::string("expected \"[params=<re>/<im>] ") + k.expected + "\", found \"  " + printable(k.line) + "\"")
        << k.line;
  }
}

TEST(ReelEntries, AnEntryCutShortAtTheEndIsReported) {
  const std::string a = entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1);
  const std::string cut = a + a.substr(0, a.find("  colors="));
  const KeyframeFile file = parse_keyframes(cut);
  ASSERT_EQ(file.keyframes.size(), 1u);
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_EQ(file.problems[0].line, 6);
}

// Corners near the largest double give an extent, an edge or a fitted side
// beyond the doubles: such an entry is named and skipped, as a malformed one
// is, and never drawn as a picture of two colours.
TEST(ReelEntries, AnEntryWhoseViewIsNotFiniteIsNamedAndSkipped) {
  TempDir dir;
  const std::string good = entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1);
  const struct {
    const char* what;
    std::string corners;
    const char* size;
  } cases[] = {
      {"extents overflow", "1.7e308/-1.7e308/1.7e308/-1.7e308", "8x6"},
      {"widened edge overflows", "1.7e308/1.7e308/1e308/-1e308", "8x6"},
      {"fitted height overflows", "1e308/-1e308/1e-300/-1e-300", "1x16384"},
  };
  for (const auto& k : cases) {
    const std::string huge = replace_all(good, "corners=3/-3/2.25/-2.25", "corners=" + k.corners);
    ASSERT_NE(huge, good);
    write_bytes(in(dir, "zoomreel.par"), good + huge);
    const std::string out = in(dir, std::string("out-") + k.size);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--quiet", "--size", k.size, "--out", out, in(dir, "zoomreel.par")}), 0) << k.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("zoomreel.par:5: the entry's view is beyond the range of numbers"), std::string::npos)
        << k.what << ": " << said;
    EXPECT_TRUE(fs::exists(out + "/keyframe-0001.png")) << k.what;
    EXPECT_FALSE(fs::exists(out + "/keyframe-0002.png")) << k.what;

    // Alone, it leaves a file without a keyframe to render.
    write_bytes(in(dir, "zoomreel.par"), huge);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--list", "--size", k.size, in(dir, "zoomreel.par")}), EXIT_REEL_USAGE) << k.what;
    testing::internal::GetCapturedStderr();
  }
}

}  // namespace
