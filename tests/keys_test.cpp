/*
 * Feeds single key codes straight to handle_key, with no keyboard, mouse or screen, and checks
 * what each one changes. A key acts on two places: the loop's own state, which holds the unrounded
 * viewport size, and the global view_state, which holds the view, the iteration limit, the
 * settings and the redraw request. Because view_state outlives a test, the fixture rebuilds it
 * before each one. The tables run in order, and several rows start from what the row before left
 * behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arith/extended.h"
#include "explore/keys.h"
#include "fresh_state.h"
#include "temp_dir.h"
#include "view/viewport.h"

namespace {

// The state the loop is in once the start-up picture is drawn.
class KeyCommand : public testing::Test {
 protected:
  // The size is given twice, to set_viewport_size and in loop, and the two must agree: "+" and "-"
  // step from the loop's number, while the tests read the resulting rectangle from view_state.
  void SetUp() override {
    start_fresh();
    reset_view(1);
    set_viewport_size(160.0);
    view_state.refine_enabled = 1;
    view_state.redraw = REDRAW_NONE;
    loop = LoopState{.drag_active = 0, .held_buttons = 0, .key_code = -1, .viewport_size = 160.0};
  }

  // Clearing the request first means that a redraw seen afterwards was asked for by this key and
  // not by an earlier one.
  void press(int code) {
    view_state.redraw = REDRAW_NONE;
    loop.key_code = static_cast<std::int16_t>(code);
    handle_key(loop);
  }

  LoopState loop{};
};

struct Viewport {
  int width, height, left, top;
  bool operator==(const Viewport&) const = default;
};

// The order of the values must match the fields of Viewport, since the braces fill them by
// position.
Viewport viewport() {
  return {view_state.view_width, view_state.view_height, view_state.view_left, view_state.view_top};
}

TEST_F(KeyCommand, PlusEnlargesUntilTheNextSizeWouldReach321) {
  // Each size is 1.25 times the last. The width is the size and the height 0.625 of it, both cut
  // down to even numbers; the offsets centre that in 320 x 200 and are even too. So 250 gives 250
  // x 156 (from 156.25), left 34 (from 35) and top 22.
  const struct {
    double size;
    Viewport shown;
  } steps[] = {{200.0, {200, 124, 60, 38}}, {250.0, {250, 156, 34, 22}}, {312.5, {312, 194, 4, 2}}};
  for (const auto& step : steps) {
    press('+');
    EXPECT_EQ(loop.viewport_size, step.size);
    EXPECT_EQ(viewport(), step.shown) << step.size;
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
  }
  press('+');  // 390.625: refused, nothing requested
  EXPECT_EQ(loop.viewport_size, 312.5);
  EXPECT_EQ(viewport(), (Viewport{312, 194, 4, 2}));
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);

  press('l');
  press('+');  // 400: refused at once
  EXPECT_EQ(loop.viewport_size, 320.0);
  EXPECT_EQ(viewport(), (Viewport{320, 200, 0, 0}));
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);
}

TEST_F(KeyCommand, MinusShrinksUntilTheNextSizeWouldReachFive) {
  // Each press multiplies the unrounded size by 0.8, and the width is that size cut down to an
  // even number: 160, 128, 102.4 (102), 81.92 (80). Stepping from the shown width instead would
  // drift away from this list.
  const struct {
    int from;
    std::vector<int> widths;
    double last;
  } sequences[] = {
      {'m', {128, 102, 80, 64, 52, 40, 32, 26, 20, 16, 12, 10, 8, 6, 4}, 5.629499534213121},
      {'s', {32, 24, 20, 16, 12, 10, 8, 6, 4}, 5.368709120000001},
  };
  for (const auto& sequence : sequences) {
    press(sequence.from);
    for (int width : sequence.widths) {
      press('-');
      EXPECT_EQ(view_state.view_width, width);
      EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
    }
    // Compared exactly, so the last digits include the rounding gathered over the repeated steps.
    EXPECT_EQ(loop.viewport_size, sequence.last);
    EXPECT_EQ(viewport(), (Viewport{4, 2, 158, 98}));
    press('-');  // about 4.5: refused
    EXPECT_EQ(loop.viewport_size, sequence.last);
    EXPECT_EQ(view_state.view_width, 4);
    EXPECT_EQ(view_state.redraw, REDRAW_NONE);
  }
}

TEST_F(KeyCommand, PresetsSetTheSizeAndKeepTheView) {
  // Neither value is the default view's (0 and -3), so a preset that reset the view would be
  // noticed.
  view_state.center_x = 0.25;
  view_state.half_width = -0.5;
  const struct {
    int key;
    double size;
    Viewport shown;
  } presets[] = {{'s', 40.0, {40, 24, 140, 88}},
                 {'L', 320.0, {320, 200, 0, 0}},
                 {'m', 160.0, {160, 100, 80, 50}},
                 {'S', 40.0, {40, 24, 140, 88}}};
  for (const auto& preset : presets) {
    press('+');  // the preset replaces whatever size came before
    press(preset.key);
    EXPECT_EQ(loop.viewport_size, preset.size);
    EXPECT_EQ(viewport(), preset.shown);
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
    EXPECT_EQ(view_state.center_x, 0.25);
    EXPECT_EQ(view_state.half_width, -0.5);
  }
}

TEST_F(KeyCommand, IterationLimitUpToItsBoundAndDownWithoutOne) {
  // "e" multiplies by 1.1 only while the limit is below 65535 / 1.1, about 59577.27, so the result
  // stays under 65535; "w" divides by 1.1 with no lower bound. The "W" row must stay last, because
  // the check after the loop reads the 0.95 it leaves, which truncates to 0.
  const struct {
    int key;
    double before, after;
  } cases[] = {
      {'e', 50.0, 55.00000000000001},
      {'E', 50.0, 55.00000000000001},
      {'e', 59577.2727272727, 65534.99999999997},   // just below the bound
      {'e', 59577.27272727273, 59577.27272727273},  // at it: unchanged
      {'e', 65535.0, 65535.0},                      // beyond it
      {'w', 50.0, 45.45454545454545},
      {'W', 1.05, 0.9545454545454545},  // the renderer is then given 0
  };
  for (const auto& c : cases) {
    view_state.max_iter = c.before;
    press(c.key);
    EXPECT_EQ(view_state.max_iter, c.after) << static_cast<char>(c.key) << " from " << c.before;
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER) << "a render is asked for even when the bound stops it";
  }
  EXPECT_EQ(to_iteration_count(view_state.max_iter), 0);
}

TEST_F(KeyCommand, QTogglesRefinementAndRefinesWhatIsShown) {
  press('q');
  EXPECT_EQ(view_state.refine_enabled, 0);
  EXPECT_EQ(view_state.refine_only, 0);
  EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
  press('Q');
  EXPECT_EQ(view_state.refine_enabled, 1);
  EXPECT_EQ(view_state.refine_only, 1);  // the coarse picture on screen is refined in place
  EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
}

TEST_F(KeyCommand, QDuringADragOnlyTogglesTheSetting) {
  loop.drag_active = 1;
  press('q');
  EXPECT_EQ(view_state.refine_enabled, 0);
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);
  press('q');
  EXPECT_EQ(view_state.refine_enabled, 1);
  // The strips of the rest of the drag must still get their coarse pass.
  EXPECT_EQ(view_state.refine_only, 0);
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);
}

TEST_F(KeyCommand, DefaultViewAndPerturbation) {
  const struct {
    int key;
    bool view_reset, perturbation_zeroed;
  } cases[] = {{'r', true, true},  {'R', true, true},  {'t', true, false},
               {'T', true, false}, {'z', false, true}, {'Z', false, true}};
  for (const auto& c : cases) {
    // Set again for every key, since the key before may have reset it. The centre is the mean of
    // two corners and the half extent is half of first minus second: (-1 + 0.5) / 2 = -0.25 and
    // (-1 - 0.5) / 2 = -0.75.
    set_view_corners(-1.0, 0.5, -0.25, 0.75, 300.0, 0);
    view_state.param_re = 0.125;
    view_state.param_im = -0.5;
    press('s');  // the size stays what it is
    press(c.key);
    const char name = static_cast<char>(c.key);
    EXPECT_EQ(view_state.center_x, c.view_reset ? 0.0 : -0.25) << name;
    EXPECT_EQ(view_state.center_y, c.view_reset ? 0.0 : 0.25) << name;
    EXPECT_EQ(view_state.half_width, c.view_reset ? -3.0 : -0.75) << name;
    EXPECT_EQ(view_state.half_height, c.view_reset ? -2.25 : -0.5) << name;
    EXPECT_EQ(view_state.max_iter, c.view_reset ? 50.0 : 300.0) << name;
    EXPECT_EQ(view_state.param_re, c.perturbation_zeroed ? 0.0 : 0.125) << name;
    EXPECT_EQ(view_state.param_im, c.perturbation_zeroed ? 0.0 : -0.5) << name;
    EXPECT_EQ(view_state.view_width, 40) << name;
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER) << name;
  }
}

TEST_F(KeyCommand, OtherCodesDoNothing) {
  // The last code, 241, is "q" with the high bit set: it would toggle refinement if codes were cut
  // to seven bits.
  const int codes[] = {27, 0, 'a', 'x', '1', '=', '_', ' ', 13, 0x3B, 128, 200, 255, 'q' + 128};
  for (int code : codes) {
    const ViewState before = view_state;
    press(code);
    EXPECT_EQ(view_state.redraw, REDRAW_NONE) << code;
    EXPECT_EQ(view_state.max_iter, before.max_iter) << code;
    EXPECT_EQ(view_state.refine_enabled, before.refine_enabled) << code;
    EXPECT_EQ(view_state.view_width, before.view_width) << code;
    EXPECT_EQ(view_state.half_width, before.half_width) << code;
    EXPECT_EQ(loop.viewport_size, 160.0) << code;
  }
}

TEST_F(KeyCommand, DTwiceAppendsTwoEntriesThatDifferOnlyInTheirNumber) {
  TempDir dir;
  set_view_corners(-1.0, 0.5, -0.25, 0.75, 300.0, 0);
  view_state.param_im = 0.5;
  view_state.redraw = REDRAW_NONE;
  press('d');
  press('D');
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);
  EXPECT_EQ(view_state.frame_count, 2);
  const std::string file = TempDir::read("zoomreel.par");
  const std::size_t second = file.find("ZoomReel2");
  ASSERT_NE(second, std::string::npos);
  std::string first = file.substr(0, second);
  // Both names are nine characters long, so only the number changes. The comparison then runs to
  // the end of the file, which also shows that nothing follows the second entry.
  first.replace(0, 9, "ZoomReel2");
  EXPECT_EQ(first, file.substr(second));
  EXPECT_NE(first.find("params=0/0.5 "), std::string::npos);
}

}  // namespace
