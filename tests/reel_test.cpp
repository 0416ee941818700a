#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arith/extended.h"
#include "explore/keyframe.h"
#include "explore/render.h"
#include "formats/keyframe_reader.h"
#include "formats/printable.h"
#include "fresh_state.h"
#include "installed.h"
#include "kernel/palette_table.h"
#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"
#include "view/view_state.h"
#include "zoomreel_version.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

// --- reading entries back -------------------------------------------------------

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

// --- the colour map ----------------------------------------------------------------

TEST(ReelColourMap, TheMapsLinesAreThePaletteInEightBits) {
  TempDir dir;
  const std::string path = in(dir, COLOUR_MAP_FILE);
  ASSERT_TRUE(write_colour_map(path, false).ok());
  std::istringstream map(read_bytes(path));
  const Palette palette = compute_palette();
  std::string line;
  int entry = 0;
  while (std::getline(map, line)) {
    ASSERT_LT(entry, 256);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    std::istringstream fields(line);
    int r = -1, g = -1, b = -1;
    fields >> r >> g >> b;
    EXPECT_EQ(r, (palette.rgb[entry * 3] * 255 + 31) / 63) << entry;
    EXPECT_EQ(g, (palette.rgb[entry * 3 + 1] * 255 + 31) / 63) << entry;
    EXPECT_EQ(b, (palette.rgb[entry * 3 + 2] * 255 + 31) / 63) << entry;
    ++entry;
  }
  EXPECT_EQ(entry, 256);

  // Entries of the explorer's palette, scaled by hand.
  const struct {
    int index, r, g, b;
  } known[] = {{0, 0, 0, 0},        {1, 121, 162, 81},  {2, 117, 154, 89},    {22, 73, 40, 255},
               {68, 89, 231, 134},  {116, 154, 97, 97}, {182, 154, 154, 255}, {198, 255, 255, 255},
               {254, 121, 166, 77}, {255, 121, 162, 81}};
  const auto colours = palette_8bit();
  for (const auto& k : known) {
    EXPECT_EQ(colours[k.index * 3], k.r) << k.index;
    EXPECT_EQ(colours[k.index * 3 + 1], k.g) << k.index;
    EXPECT_EQ(colours[k.index * 3 + 2], k.b) << k.index;
  }
}

TEST(ReelColourMap, AnExistingMapIsReplacedOnlyWithForce) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  const std::string map = in(dir, COLOUR_MAP_FILE);
  write_bytes(par, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1));
  write_bytes(map, "my own colours\n");
  EXPECT_EQ(run({"--write-map", par}), EXIT_REEL_FAILED);
  EXPECT_EQ(read_bytes(map), "my own colours\n");
  EXPECT_EQ(run({"--write-map", "--force", par}), 0);
  EXPECT_EQ(read_bytes(map), colour_map_text());
}

// --- views and pictures ----------------------------------------------------------------

TEST(ReelPictures, AnotherShapeKeepsTheCentreAndWidensTheShorterSide) {
  const ReelView standard{{0.5, -0.25, -3.0, -2.25, 0.0, 0.0}, 50};
  const struct {
    ReelView view;
    int width, height;
    double half_width, half_height;
  } cases[] = {
      {standard, 1280, 960, -3.0, -2.25},  // same shape: the corners as they are
      {standard, 1920, 1080, -4.0, -2.25},
      {standard, 90, 120, -3.0, -4.0},
      {{{0.5, -0.25, 1.5, 0.0, 0.0, 0.0}, 50}, 40, 30, 1.5, 1.125},  // zero height takes the width's sign
  };
  for (const auto& c : cases) {
    const ReelView fitted = fit_view(c.view, c.width, c.height);
    EXPECT_EQ(fitted.center_x, 0.5);
    EXPECT_EQ(fitted.center_y, -0.25);
    EXPECT_DOUBLE_EQ(fitted.half_width, c.half_width) << c.width << "x" << c.height;
    EXPECT_DOUBLE_EQ(fitted.half_height, c.half_height) << c.width << "x" << c.height;
  }
}

TEST(ReelPictures, InBetweenViewsZoomSteadilyAboutOnePoint) {
  const ReelView a{{-0.5, 0.0, -2.0, -1.5, 0.0, 0.0}, 50};
  const ReelView b{{-0.75, 0.1, -0.02, -0.015, 0.2, -0.1}, 800};
  // Halfway: extents and limit at their geometric means, the centre moved by
  // (sqrt(r) - 1) / (r - 1) = 0.9 / 0.99 of its way for the zoom ratio r = 0.01.
  const ReelView half = interpolate_views(a, b, 0.5);
  EXPECT_NEAR(half.half_width, -0.2, 1e-15);
  EXPECT_NEAR(half.half_height, -0.15, 1e-15);
  EXPECT_NEAR(half.center_x, -0.5 - 0.25 * (0.9 / 0.99), 1e-15);
  EXPECT_NEAR(half.center_y, 0.1 * (0.9 / 0.99), 1e-15);
  EXPECT_EQ(half.limit, 200);
  EXPECT_DOUBLE_EQ(half.param_re, 0.1);
  EXPECT_DOUBLE_EQ(half.param_im, -0.05);

  // One point of the plane keeps its place on the screen all the way: the
  // motion is a zoom about it, steady at every scale.
  const double fixed_x = (a.center_x * b.half_width - b.center_x * a.half_width) / (b.half_width - a.half_width);
  for (double s : {0.0, 0.1, 0.37, 0.8, 1.0}) {
    const ReelView v = interpolate_views(a, b, s);
    EXPECT_NEAR((fixed_x - v.center_x) / v.half_width, (fixed_x - a.center_x) / a.half_width, 1e-9) << s;
    EXPECT_NEAR(v.half_width / v.half_height, a.half_width / a.half_height, 1e-12) << s;
  }
  // Equal steps of s are equal zoom factors.
  const double step = interpolate_views(a, b, 0.25).half_width / a.half_width;
  EXPECT_NEAR(interpolate_views(a, b, 0.75).half_width / interpolate_views(a, b, 0.5).half_width, step, 1e-12);
}

TEST(ReelPictures, TheDefaultViewIsTheExplorersPicture) {
  // The explorer's coarse pass computes the sample of every 2x2 block; the
  // renderer computes every pixel with the same mapping, so its even pixels
  // are those samples, turned by half a turn as the explorer shows them.
  start_fresh();
  view_state.view_left = 0;
  view_state.view_top = 0;
  view_state.view_width = 160;
  view_state.view_height = 100;
  view_state.refine_enabled = 0;
  render_view_reference(3.0, -6.0 / 160, -2.25, -4.5 / 100, 50);

  const ReelView standard{{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50};
  const auto picture = render_picture(standard, 160, 100, 4);
  EXPECT_EQ(picture[0], 49);  // the point 3 - 2.25i
  int differing = 0;
  for (int r = 0; r < 100; r += 2) {
    for (int k = 0; k < 160; k += 2) {
      differing += picture[static_cast<std::size_t>(r) * 160 + k] != frame_read(*view_state.screen, r * 320 + k);
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(ReelPictures, EveryPixelIsComputedWhateverTheThreadCount) {
  const ReelView view{{-0.7436, 0.1318, -0.002, -0.0015, 0.01, 0.0}, 300};
  const auto picture = render_picture(view, 64, 48, 1);
  EXPECT_EQ(render_picture(view, 64, 48, 7), picture);
  EXPECT_EQ(render_picture(view, 64, 48, 1000), picture);  // more threads than rows

  // Pixel (k, r) is the point x_left + x_step + ... + x_step (k times),
  // y_top - y_step - ... - y_step (r times) with the explorer's arguments for
  // this view, every one of them iterated.
  const PixelMapping map = pixel_mapping(view, 64, 48);
  EXPECT_EQ(map.x_left, to_double(Extended{-0.7436} + 0.002));
  EXPECT_EQ(map.x_step, to_double(Extended{-0.002} * 2.0 / 64));
  EXPECT_EQ(map.y_top, to_double(Extended{0.1318} - 0.0015));
  EXPECT_EQ(map.y_step, to_double(Extended{-0.0015} * 2.0 / 48));
  view_state.param_re = 0.01;
  view_state.param_im = 0.0;
  int distinct_neighbours = 0;
  Extended y = map.y_top;
  for (int r = 0; r < 48; ++r, y = y - map.y_step) {
    Extended x = map.x_left;
    for (int k = 0; k < 64; ++k, x = x + map.x_step) {
      const std::uint8_t colour = picture[static_cast<std::size_t>(r) * 64 + k];
      ASSERT_EQ(colour, iterate_point(x, y, 300)) << k << "," << r;
      if (k % 2 == 1 && colour != picture[static_cast<std::size_t>(r) * 64 + k - 1]) ++distinct_neighbours;
    }
  }
  EXPECT_GT(distinct_neighbours, 100);  // a view with detail at the pixel level
}

// Rows wider than the runs in which a thread hands its points to the
// kernel: every pixel is still the plain iteration's.
TEST(ReelPictures, WideRowsAreComputedWhole) {
  const ReelView view{{-0.7436, 0.1318, -0.004, -0.00001, 0.0, 0.0}, 400};
  constexpr int WIDTH = 601, HEIGHT = 2;
  const auto picture = render_picture(view, WIDTH, HEIGHT, 2);
  const PixelMapping map = pixel_mapping(view, WIDTH, HEIGHT);
  view_state.param_re = 0.0;
  view_state.param_im = 0.0;
  Extended y = map.y_top;
  for (int r = 0; r < HEIGHT; ++r, y = y - map.y_step) {
    Extended x = map.x_left;
    for (int k = 0; k < WIDTH; ++k, x = x + map.x_step) {
      ASSERT_EQ(picture[static_cast<std::size_t>(r) * WIDTH + k], iterate_point(x, y, 400)) << k << "," << r;
    }
  }
}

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

}  // namespace
