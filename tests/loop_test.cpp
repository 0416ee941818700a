#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/keyboard.h"
#include "device/mouse.h"
#include "run_program.h"
#include "temp_dir.h"
#include "whole_render.h"

namespace {

using scripted::CallKind;
using scripted::Step;
using testing::ExitedWithCode;

constexpr std::int16_t BOTH = MOUSE_LEFT | MOUSE_RIGHT;

Picture screen() { return frame_snapshot(scripted::machine().frame); }

// The render of the start-up view: real parts 3 down to -3 across 160
// columns, imaginary parts -2.25 up to 2.25 down 100 rows.
constexpr RenderArguments START_VIEW{3.0, -0x1.3333333333333p-5, -2.25, -0x1.70a3d70a3d70ap-5, 50};

std::vector<int> keys_read() {
  std::vector<int> codes;
  for (const auto& call : scripted::calls_of(CallKind::KEY_READ)) codes.push_back(call.a);
  return codes;
}

TEST(Navigation, ClickZoomsInAboutThePointer) {
  // Ten units right and ten up, left button for one refresh.
  run_session({"zoomreel"}, {{.buttons = MOUSE_LEFT, .columns = 10, .rows = -10, .frames = 1}, {.buttons = 0}});
  const ViewState& v = view_state;
  EXPECT_EQ(v.half_width, -0x1.599999999999ap+1);   // -3 * 0.9
  EXPECT_EQ(v.half_height, -0x1.0333333333333p+1);  // -2.25 * 0.9
  EXPECT_EQ(v.max_iter, 51.0);
  EXPECT_EQ(v.center_x, -0x1.599999999999ap-2);  // 10 * -2.7 * 0.5 / 40
  EXPECT_EQ(v.center_y, -0x1.0333333333333p-1);  // 10 * -2.025 * 0.5 / 20
  EXPECT_EQ(scripted::calls_of(CallKind::POSITION_SET).back(), (scripted::Call{CallKind::POSITION_SET, 160, 100}));
  // The zoomed view was rendered while the button was still down: coarse, and
  // the release asks for nothing more.
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 2);
  // The left column at the centre less the half width, the steps the doubled
  // half extents over 160 and 100.
  EXPECT_EQ(screen(),
            whole_render({0x1.2e66666666667p+1, -0x1.147ae147ae148p-5, -0x1.44p+1, -0x1.4bc6a7ef9db23p-5, 51}, false));
}

TEST(Navigation, RightClickZoomsOutWithoutABoundOnTheLimit) {
  run_session({"zoomreel"}, {{.buttons = MOUSE_RIGHT, .frames = 1}, {.buttons = 0}});
  EXPECT_EQ(view_state.half_width, -0x1.aaaaaaaaaaaaap+1);  // -3 / 0.9
  EXPECT_EQ(view_state.half_height, -2.5);
  EXPECT_EQ(view_state.max_iter, 0x1.8828282828282p+5);  // 50 / 1.02
  EXPECT_EQ(view_state.center_x, 0.0);
  EXPECT_EQ(view_state.center_y, 0.0);
}

TEST(Navigation, HeldButtonZoomsOncePerRefreshAndStaysCoarse) {
  run_session({"zoomreel"}, {{.buttons = MOUSE_LEFT, .frames = 3}, {.buttons = 0}});
  EXPECT_EQ(view_state.half_width, -0x1.17ef9db22d0e6p+1);
  EXPECT_EQ(view_state.half_height, -0x1.a3e76c8b43958p+0);
  EXPECT_EQ(view_state.max_iter, 0x1.a87bb2fec56d6p+5);
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 4);
  EXPECT_EQ(screen(), whole_render({0x1.17ef9db22d0e6p+1, -0x1.bfe5c91d14e3dp-6, -0x1.a3e76c8b43958p+0,
                                    -0x1.0cbd1244a6224p-5, 53},  // the limit 53.06 truncated
                                   false));
}

TEST(Navigation, ZoomingInRaisesTheLimitOnlyBelowItsBound) {
  const struct {
    const char* limit;
    double after;
  } cases[] = {
      {"64249.999999940395", 64249.999999940395},  // at the bound: unchanged
      {"64249.99999994", 0x1.fffdfffffdf25p+15},   // just below: just under 65535
  };
  for (const auto& c : cases) {
    run_session({"zoomreel", "3", "-3", "2.25", "-2.25", c.limit},
                {{.buttons = MOUSE_LEFT, .frames = 1}, {.buttons = 0}});
    EXPECT_EQ(view_state.max_iter, c.after) << c.limit;
    EXPECT_LE(to_iteration_count(view_state.max_iter), 65535);
  }
}

TEST(Navigation, ZoomingOutPastTheDoubleRangeIsAnOverflow) {
  EXPECT_EXIT(
      {
        prepare_session({{.buttons = MOUSE_RIGHT, .frames = 1'000'000}});
        run_program({"zoomreel"});
      },
      ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
}

TEST(Navigation, PlainMotionPansByScrolling) {
  // Six units left and four down: the picture moves 6 columns right and
  // 4 rows up; only the uncovered strips are rendered.
  prepare_session({{.columns = -6, .rows = 4}});
  scripted::machine().keep_retrace_frames = true;
  run_program({"zoomreel"});
  EXPECT_EQ(view_state.center_x, 0x1.ccccccccccccdp-3);  // -6 columns of -3 / 80
  EXPECT_EQ(view_state.center_y, 0x1.70a3d70a3d70bp-3);
  const auto shown = scripted::frames_shown();
  ASSERT_EQ(shown.size(), 2u);  // the first picture, then the pan's
  const Picture& before = shown[0];
  const Picture& after = shown[1];
  for (int row = 50; row < 146; ++row) {
    for (int column = 86; column < 240; ++column) {
      ASSERT_EQ(pixel(after, column, row), pixel(before, column - 6, row + 4)) << column << "," << row;
    }
  }
  EXPECT_EQ(
      samples_differing(
          after,
          whole_render({0x1.9cccccccccccdp+1, START_VIEW.x_step, -0x1.08f5c28f5c28fp+1, START_VIEW.y_step, 50}, true)),
      0);
  EXPECT_EQ(view_state.redraw, REDRAW_NONE);
}

TEST(Navigation, DragScrollsCoarselyAndRefinesOnReleaseAtHome) {
  prepare_session({
      {.buttons = BOTH, .frames = 1},  // the first turn asks for a coarse picture to drag
      {.columns = 8, .frames = 1},     // drag eight units right
      {.buttons = 0},                  // release at home
  });
  scripted::machine().keep_retrace_frames = true;
  run_program({"zoomreel"});

  EXPECT_EQ(view_state.center_x, -0.3);  // 8 columns of -3 / 80
  EXPECT_EQ(view_state.center_y, 0.0);
  const auto shown = scripted::frames_shown();
  ASSERT_EQ(shown.size(), 4u);  // start, coarse under the drag, the pan, the refinement
  EXPECT_FALSE(blocks_uniform(shown[0], 80, 50, 160, 100));
  EXPECT_TRUE(blocks_uniform(shown[1], 80, 50, 160, 100));
  EXPECT_TRUE(blocks_uniform(shown[2], 80, 50, 160, 100));  // the strip is coarse too
  for (int row = 50; row < 150; ++row) {
    for (int column = 80; column < 232; ++column) {
      ASSERT_EQ(pixel(shown[2], column, row), pixel(shown[1], column + 8, row)) << column << "," << row;
    }
  }
  // The release at home refines the coarse picture in place; the result is
  // the full picture of the dragged view.
  EXPECT_EQ(shown[3], whole_render({0x1.599999999999ap+1, START_VIEW.x_step, -2.25, START_VIEW.y_step, 50}, true));
  EXPECT_EQ(view_state.refine_only, 0);
}

TEST(Navigation, RefinementSwitchedOnDuringADragKeepsTheStripsWhole) {
  prepare_session({
      {.keys = {'q'}},  // refinement off
      {.buttons = BOTH, .frames = 1},
      {.columns = 8, .frames = 1},
      {.columns = -20, .rows = 6, .keys = {'q'}, .frames = 1},  // on again, mid-drag
      {.columns = 4, .frames = 1},
      {.buttons = 0},
  });
  run_program({"zoomreel", "-0.5", "-1", "0.4", "0.025", "100"});  // near the edge of the set
  EXPECT_EQ(view_state.refine_enabled, 1);
  // The centre after the drag's three pans (8 units right; 20 left and 6 down;
  // 4 right), a column being 1/320 of the real axis and a row 3/800.
  EXPECT_EQ(view_state.center_x, -0x1.7333333333333p-1);
  EXPECT_EQ(view_state.center_y, 0x1.e147ae147ae15p-3);
  // Every strip rendered after the "q" got its coarse pass, so the refinement
  // at the release finishes a whole, correct picture.
  EXPECT_EQ(screen(), whole_render({-0x1.e666666666666p-2, -0x1.999999999999ap-9, 0x1.851eb851eb854p-5,
                                    -0x1.eb851eb851eb8p-9, 100},
                                   true));
}

TEST(Navigation, ButtonsHeldStillRestInsteadOfSpinning) {
  // Both buttons, or the middle one, held without moving: the turns change
  // nothing, so the loop rests until the input changes (here: the next step
  // of the script, which comes when the program waits) instead of polling on.
  for (std::int16_t held : {BOTH, std::int16_t{4}}) {
    prepare_session({{.buttons = held, .frames = 1}, {.polls = 100000}, {.buttons = 0}});
    run_program({"zoomreel"});
    EXPECT_LT(scripted::count_of(CallKind::KEY_POLL), 100) << "buttons " << held;
    EXPECT_GT(scripted::count_of(CallKind::IDLE), 0);
  }
}

TEST(Steering, ModifiersMoveThePerturbation) {
  const struct {
    const char* name;
    std::uint8_t shift;
    int columns, rows;
    double param_re, param_im;
  } cases[] = {
      {"shift", SHIFT_LEFT, 8, -4, -0.3, -0x1.ccccccccccccdp-3},
      {"right shift", SHIFT_RIGHT, 8, -4, -0.3, -0x1.ccccccccccccdp-3},
      {"ctrl", SHIFT_CTRL, 8, -4, -0.15, 0.0},              // dx - dy = 8 - 4
      {"ctrl, motion down", SHIFT_CTRL, 0, 4, -0.15, 0.0},  // down acts like right
      {"alt", SHIFT_ALT, 8, -4, 0.0, -0x1.ccccccccccccdp-3},
      {"ctrl and alt: ctrl takes it", SHIFT_CTRL | SHIFT_ALT, 8, -4, -0.15, 0.0},
  };
  for (const auto& c : cases) {
    run_session({"zoomreel"}, {{.columns = c.columns, .rows = c.rows, .shift = c.shift}, {.shift = 0}});
    const ViewState& v = view_state;
    EXPECT_EQ(v.param_re, c.param_re) << c.name;
    EXPECT_EQ(v.param_im, c.param_im) << c.name;
    EXPECT_EQ(v.center_x, 0.0) << c.name;
    EXPECT_EQ(v.center_y, 0.0) << c.name;
    EXPECT_EQ(v.half_width, -3.0) << c.name;
    EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 2) << c.name;  // the steered view rendered whole
    EXPECT_EQ(screen(), whole_render(START_VIEW, true)) << c.name;
  }
}

TEST(Steering, ShiftWithAClickZoomsButDoesNotRecentre) {
  run_session({"zoomreel"}, {{.buttons = MOUSE_LEFT, .columns = 8, .rows = -4, .shift = SHIFT_LEFT, .frames = 1},
                             {.buttons = 0, .shift = 0}});
  const ViewState& v = view_state;
  EXPECT_EQ(v.half_width, -0x1.599999999999ap+1);
  EXPECT_EQ(v.half_height, -0x1.0333333333333p+1);
  EXPECT_EQ(v.param_re, -0x1.147ae147ae148p-2);  // 8 * -2.7 * 0.5 / 40
  EXPECT_EQ(v.param_im, -0x1.9eb851eb851ebp-3);  // 4 * -2.025 * 0.5 / 20
  EXPECT_EQ(v.center_x, 0.0);
  EXPECT_EQ(v.center_y, 0.0);
}

TEST(Steering, ModifierHeldWhileAKeyIsPressedRendersAgain) {
  TempDir dir;
  run_session({"zoomreel"}, {{.shift = SHIFT_CTRL, .keys = {'d'}}, {.shift = 0}});
  EXPECT_EQ(view_state.param_re, 0.0);
  EXPECT_EQ(view_state.param_im, 0.0);
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 2);
  EXPECT_EQ(view_state.frame_count, 1);
}

TEST(KeysInTheLoop, OnlyTheFirstKeyOfATurnRuns) {
  run_session({"zoomreel"}, {{.keys = {'e', 'e'}}, {.keys = {'w', 27}}, {.keys = {'e'}}});
  // The second "e" and the Escape behind "w" are drained at the top of the
  // next turn; the loop goes on to the last "e" and the script's Escape.
  EXPECT_EQ(keys_read(), (std::vector<int>{'e', 'e', 'w', 27, 'e', 27}));
  EXPECT_EQ(view_state.max_iter, 0x1.b800000000001p+5);  // 50 * 1.1 / 1.1 * 1.1
}

TEST(KeysInTheLoop, EscapeInTheTurnOfAZoomEndsWithoutRenderingIt) {
  run_session({"zoomreel"}, {{.buttons = MOUSE_LEFT, .keys = {27}, .frames = 1}});
  EXPECT_EQ(view_state.half_width, -0x1.599999999999ap+1);
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 1);
  EXPECT_EQ(scripted::modes_set().back(), 0x03);
}

TEST(KeysInTheLoop, SizeKeysRedrawTheSameViewAtTheNewSize) {
  run_session({"zoomreel"}, {{.keys = {'+'}}, {.keys = {'+'}}, {.keys = {'-'}}, {.keys = {'l'}}, {.keys = {'s'}}});
  EXPECT_EQ(view_state.view_width, 40);
  EXPECT_EQ(view_state.view_height, 24);
  EXPECT_EQ(view_state.half_width, -3.0);
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 6);
  // The last picture is the whole view at 40 x 24, and black around it.
  EXPECT_EQ(screen(), whole_render({3.0, -0.15, -2.25, -0.1875, 50}, true));
}

TEST(KeysInTheLoop, ExtendedKeysDoNothing) {
  // Alt+X, Ctrl+Left and F1: 0 and a scan code, which for the first two is
  // the code of "-" and of "s".
  run_session({"zoomreel"}, {{.keys = {0, 0x2D}}, {.keys = {0, 0x73}}, {.keys = {0, 0x3B}}});
  EXPECT_EQ(keys_read(), (std::vector<int>{0, 0x2D, 0, 0x73, 0, 0x3B, 27}));
  EXPECT_EQ(view_state.view_width, 160);
  EXPECT_EQ(view_state.max_iter, 50.0);
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 1);
}

}  // namespace

// --- the drag's first turn and its release, the wait's tests in their order ---

using scripted::Call;

namespace {

struct DragCase {
  const char* name;
  std::vector<Step> script;
  long retraces;  // worked by hand, turn by turn
};

// The first turn of both buttons asks for a coarse picture when the mouse is
// away from home, or when no button was held at the turn's start and
// refinement is on; the release refines only with refinement on.
const DragCase DRAG_CASES[] = {
    // start; the drag's coarse picture (no button held before, refinement on); the release's refinement
    {"pressed from nothing", {{.buttons = BOTH, .frames = 1}, {.buttons = 0}}, 3},
    // start; "q" renders coarse; the drag asks for nothing (refinement off); the release asks for nothing
    {"refinement off", {{.keys = {'q'}}, {.buttons = BOTH, .frames = 1}, {.buttons = 0}}, 2},
    // start; the zoom; the left button is still held when both are: nothing; the release's refinement
    {"pressed from the left button",
     {{.buttons = MOUSE_LEFT, .frames = 1}, {.buttons = BOTH, .frames = 1}, {.buttons = 0}},
     3},
};

TEST(DragTurns, FirstTurnAndReleaseRenderOnlyWhenTheyMust) {
  for (const auto& c : DRAG_CASES) {
    run_session({"zoomreel"}, c.script);
    EXPECT_EQ(scripted::count_of(CallKind::RETRACE), c.retraces) << c.name;
  }
}

// A release away from home, in one coordinate only, renders the moved view
// whole: its samples are computed again instead of kept from the drag.
TEST(DragTurns, ReleaseAwayFromHomeInOneCoordinateRendersWhole) {
  const struct {
    const char* name;
    int columns, rows;
  } cases[] = {{"moved across", 6, 0}, {"moved up", 0, -6}};
  for (const auto& c : cases) {
    prepare_session({{.buttons = BOTH, .frames = 1}, {.buttons = 0, .columns = c.columns, .rows = c.rows}});
    scripted::machine().keep_retrace_frames = true;
    run_program({"zoomreel"});
    const auto shown = scripted::frames_shown();
    ASSERT_EQ(shown.size(), 3u) << c.name;  // start, the drag's coarse picture, the release's
    EXPECT_GT(samples_differing(shown[2], shown[1]), 0) << c.name;
    EXPECT_FALSE(blocks_uniform(shown[2], 80, 50, 160, 100)) << c.name;
  }
}

// What the program reads from the moment the user's first step arrives (the
// first wait's idle) up to the turn's putting the mouse home. The wait tests,
// in order, a key waiting, the column, the row and the buttons, and stops at
// the first that shows something; then the turn reads the buttons, and the
// pan the column and the row. Worked by hand for one change at a time.
std::vector<Call> reads_after_first_idle() {
  const auto& calls = scripted::machine().calls;
  std::vector<Call> reads;
  auto at = std::find_if(calls.begin(), calls.end(), [](const Call& call) { return call.kind == CallKind::IDLE; });
  for (++at; at != calls.end() && at->kind != CallKind::POSITION_SET; ++at) reads.push_back(*at);
  return reads;
}

TEST(Wait, TestsKeyColumnRowAndButtonsInThatOrder) {
  const Call poll{CallKind::KEY_POLL, 0}, poll_waiting{CallKind::KEY_POLL, 1};
  const Call read{CallKind::MOUSE_READ, 0}, read_middle{CallKind::MOUSE_READ, 4};
  const struct {
    const char* name;
    Step step;
    std::vector<Call> reads;
  } cases[] = {
      {"a key", {.keys = {'x'}}, {poll_waiting, read, read, read}},
      {"the column", {.columns = 4}, {poll, read, read, read, read}},
      {"the row", {.rows = 4}, {poll, read, read, read, read, read}},
      {"the buttons",
       {.buttons = 4},
       {poll, read_middle, read_middle, read_middle, read_middle, read_middle, read_middle}},
  };
  for (const auto& c : cases) {
    run_session({"zoomreel"}, {c.step});
    EXPECT_EQ(reads_after_first_idle(), c.reads) << c.name;
  }
}

}  // namespace

// --- the motion: displacement x half extent x 0.5 / 40 (20 down the screen) ---

namespace {

// Shift steers the perturbation of the default view (half extents -3 and
// -2.25) by 98 columns left and 97 rows down, then as far back. In the
// coprocessor's arithmetic (tests/model/extended_model.py), each move is the
// field plus displacement * half * 0.5 / divisor, rounded once to a double:
// the way back does not cancel the way out. The recentring of a click shares
// this update. Rounding the motion to a double before the add
// would give 0; taking half * 0.5 / divisor first, -0x1.9ap-53 and
// -0x1.99p-53.
TEST(Steering, MotionIsDisplacementTimesHalfExtentTimesHalfOverTheDivisor) {
  run_session({"zoomreel"}, {{.columns = -98, .rows = 97, .shift = SHIFT_LEFT}, {.columns = 98, .rows = -97}});
  EXPECT_EQ(view_state.param_re, -0x1.998p-53);
  EXPECT_EQ(view_state.param_im, -0x1.9ap-53);
}

// Every other grouping of that product which gives other bits for some
// inputs (the readings of tests/model/extended_model.py: the half extent or
// the displacement over the divisor first, 0.5 / divisor taken first in the
// extended format or as a double, the motion rounded to a double before the
// add, all of it in doubles) gives other bits in each of these cases, on each
// axis, both where Shift steers the perturbation and where a click recentres
// the view. Moving only the 0.5 changes no bit of any input: the
// displacement times the half extent, and a product by 0.5, are exact in the
// extended format. The steering goes out and back, and the click lands on a
// centre that nearly cancels its move, so that the motion's last bits reach
// the double. Worked in the model; tests/model/copied_rows.py works the rows
// again.
struct MotionCase {
  const char* kind;                      // "steer": Shift held; "click": a left click at the first move
  double xmax, xmin, ymax, ymin;         // the command line's corners
  int columns1, rows1, columns2, rows2;  // the moves; a second of 0, 0 is none
  double x, y;                           // param_re and param_im after steering, center_x and center_y after the click
};

const MotionCase MOTION_CASES[] = {
    {"steer", 3.7169371732042285, -3.7169371732042285, 2.8250760238253565, -2.8250760238253565, -43, 43, 43, -43,
     -0x1.98p-57, 0x1.34p-55},
    {"click", 1.2568534013479378, -4.9690458003755955, 1.5353895453898725, -2.014644085569371, -53, 6, 0, 0,
     -0x1.59ap-51, -0x1.2668p-52},
};

std::string exact_decimal(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

TEST(Steering, EveryOtherGroupingOfTheMotionGivesOtherBits) {
  for (const auto& c : MOTION_CASES) {
    const bool steer = std::string(c.kind) == "steer";
    std::vector<scripted::Step> script;
    if (steer) {
      script = {{.columns = c.columns1, .rows = c.rows1, .shift = SHIFT_LEFT},
                {.columns = c.columns2, .rows = c.rows2}};
    } else {
      script = {{.buttons = MOUSE_LEFT, .columns = c.columns1, .rows = c.rows1, .frames = 1}, {.buttons = 0}};
      if (c.columns2 != 0 || c.rows2 != 0) {
        script.push_back({.buttons = MOUSE_LEFT, .columns = c.columns2, .rows = c.rows2, .frames = 1});
        script.push_back({.buttons = 0});
      }
    }
    run_session(
        {"zoomreel", exact_decimal(c.xmax), exact_decimal(c.xmin), exact_decimal(c.ymax), exact_decimal(c.ymin), "50"},
        std::move(script));
    EXPECT_EQ(steer ? view_state.param_re : view_state.center_x, c.x) << c.kind;
    EXPECT_EQ(steer ? view_state.param_im : view_state.center_y, c.y) << c.kind;
  }
}

}  // namespace
