// Stills with the explorer's pixels (zoomreel-render --viewport W): the
// picture is the explorer's own render of the view into its viewport of that
// width, pixel for pixel, the pixels it fills from equal neighbours included.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "explore/render.h"
#include "fresh_state.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"
#include "reel/explorer_still.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"
#include "view/viewport.h"

namespace {

using namespace reel_test;

// The explorer's picture of the session view in its viewport of `width`:
// the viewport set as the keys set it (the screen around it cleared), one
// whole render with the arguments the loop hands the renderer. Returns the
// viewport's pixels, row 0 at the top.
std::vector<std::uint8_t> explorer_picture(const ExplorerView& v, int width) {
  start_fresh();
  set_view_state(v);
  view_state.screen = &scripted::machine().frame;
  view_state.refine_enabled = 1;
  frame_fill(*view_state.screen, 99);  // what the screen held before; the viewport clears around itself
  set_viewport_size(width);
  const Extended hw = view_state.half_width, hh = view_state.half_height;
  render_view(to_double(view_state.center_x - hw), to_double(hw * 2.0 / view_state.view_width),
              to_double(view_state.center_y + hh), to_double(hh * 2.0 / view_state.view_height),
              to_iteration_count(view_state.max_iter));
  std::vector<std::uint8_t> pixels;
  for (int r = view_state.view_top; r < view_state.view_top + view_state.view_height; ++r) {
    for (int k = view_state.view_left; k < view_state.view_left + view_state.view_width; ++k) {
      pixels.push_back(frame_read(*view_state.screen, r * 320L + k));
    }
  }
  return pixels;
}

long pixels_differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  long differing = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) differing += a[i] != b[i];
  return differing;
}

const ExplorerView DEFAULT_VIEW{{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0};

// The default view at the start-up width, the whole screen (whose
// refinement at the right edge reads the start of the next row), a zoom with
// a perturbation, and the narrowest viewport.
TEST(ExplorerStill, IsTheExplorersOwnRenderOfTheView) {
  const struct {
    ExplorerView view;
    int width;
    int height;
  } cases[] = {
      {DEFAULT_VIEW, 160, 100},
      {DEFAULT_VIEW, 320, 200},
      {{{-0.7436438870371587, 0.131825904205312, -0.0021, -0.001575, 0.0, 0.0}, 380.0}, 320, 200},
      {{{-0.75, 0.1, -0.4, -0.3, 0.01, -0.02}, 120.0}, 100, 62},
      {{{-0.75, 0.1, -0.4, -0.3, 0.0, 0.0}, 120.0}, 6, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("viewport " + std::to_string(c.width));
    ASSERT_EQ(viewport_height(c.width), c.height);
    const auto expected = explorer_picture(c.view, c.width);
    ASSERT_EQ(view_state.view_height, c.height);
    // The points go through batches, on one thread or several.
    for (const int threads : {1, 3}) {
      const auto still = render_explorer_still(reel_view_of(c.view), c.width, threads);
      ASSERT_EQ(still.size(), expected.size());
      EXPECT_EQ(pixels_differing(still, expected), 0) << threads << " threads";
    }
    if (c.width >= 100) {
      // Every pixel computed on its own differs somewhere from what the
      // refinement fills in: the comparison sees the refinement.
      const auto every_pixel = render_picture(reel_view_of(c.view), c.width, c.height, 1);
      EXPECT_GT(pixels_differing(every_pixel, expected), 0);
    }
  }
}

// The option end to end: the still of the default view's entry at viewport
// 160 is the explorer's picture in the explorer's colours.
TEST(ExplorerStill, TheOptionWritesTheExplorersPicture) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for(DEFAULT_VIEW, 1));
  ASSERT_EQ(run({"--viewport", "160", "--quiet", "--out", in(dir, "out"), in(dir, "zoomreel.par")}), 0);
  int width = 0, height = 0;
  const auto rgb = decode_png(read_bytes(in(dir, "out/keyframe-0001.png")), width, height);
  ASSERT_EQ(width, 160);
  ASSERT_EQ(height, 100);
  const auto expected = explorer_picture(DEFAULT_VIEW, 160);
  const ColourMap palette = palette_8bit();
  long differing = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (int c = 0; c < 3; ++c) differing += rgb[3 * i + c] != palette[3u * expected[i] + c];
  }
  EXPECT_EQ(differing, 0);
}

// Where the explorer's pixels make no sense the option is refused, and
// nothing is rendered.
TEST(ExplorerStill, RefusesWhatTheExplorerCannotShow) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, entry_for(DEFAULT_VIEW, 1) + entry_for({{-0.75, 0.1, -0.4, -0.3, 0.0, 0.0}, 120.0}, 2));
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--viewport", "161", par},
       "--viewport wants an even width from 6 to 320, as the explorer's viewport has, not \"161\""},
      {{"--viewport", "4", par},
       "--viewport wants an even width from 6 to 320, as the explorer's viewport has, not \"4\""},
      {{"--viewport", "322", par},
       "--viewport wants an even width from 6 to 320, as the explorer's viewport has, not \"322\""},
      {{"--viewport", "160", "--size", "160x100", par},
       "--viewport draws the explorer's own pixels and cannot be combined with --size (the viewport sets the size)"},
      {{"--viewport", "160", "--supersample", "2", par},
       "--viewport draws the explorer's own pixels and cannot be combined with --supersample above 1 (the explorer "
       "has one point a pixel)"},
      {{"--viewport", "160", "--rows", "1:50", par},
       "--viewport draws the explorer's own pixels and cannot be combined with --rows (a still of the explorer's "
       "screen is rendered whole)"},
      {{"--viewport", "160", "--frames", "3", par},
       "--viewport draws the explorer's own pixels and cannot be combined with --frames or --seconds (it makes "
       "stills)"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.args), EXIT_REEL_USAGE) << c.said;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zoomreel-render: " + c.said + "\nTry 'zoomreel-render --help' for the options.\n");
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().extension(), ".par") << entry.path();
  }
  // One point a pixel is what the option draws anyway.
  EXPECT_EQ(run({"--viewport", "40", "--supersample", "1", "--quiet", "--out", in(dir, "out"), par}), 0);
  EXPECT_TRUE(std::filesystem::exists(in(dir, "out/keyframe-0002.png")));
}

}  // namespace
