#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "device/mouse.h"
#include "explore/pan.h"
#include "fresh_state.h"
#include "view/viewport.h"
#include "whole_render.h"

namespace {

constexpr std::uint8_t SURROUND_MARK = 250;

struct PanCase {
  const char* name;
  bool turned;    // half extents positive instead of negative
  double width;   // the viewport size
  int dx, dy;     // the displacement, dy > 0 up
  int cols, rows; // the shifts it gives
  int strips;     // renders made
  double center_x, center_y;
  bool gives_up;
  double x_left, y_top;  // of the whole viewport after the pan
};

void PrintTo(const PanCase& c, std::ostream* out) { *out << c.name; }

// A view near the edge of the set, so that every strip has detail in it:
// real parts -0.5 to -1 from left to right, imaginary 0.025 to 0.4 from top
// to bottom; turned, the other way round.
void set_start_view(const PanCase& c) {
  if (c.turned) {
    set_view_corners(-0.5, -1.0, 0.4, 0.025, 100.0, 1);
  } else {
    set_view_corners(-1.0, -0.5, 0.025, 0.4, 100.0, 1);
  }
}

// The render of the start view at the case's width; a pan keeps its steps.
RenderArguments start_render(const PanCase& c) {
  if (c.turned) return {-1.0, 0x1.999999999999ap-9, 0x1.999999999999ap-2, 0x1.eb851eb851eb8p-9, 100};
  const double scale = 160.0 / c.width;  // the steps at width 160, doubled at 80 and halved at 320
  return {-0.5, -0x1.999999999999ap-9 * scale, 0x1.99999999999a0p-6, -0x1.eb851eb851eb8p-9 * scale, 100};
}

RenderArguments moved_render(const PanCase& c) {
  const RenderArguments start = start_render(c);
  return {c.x_left, start.x_step, c.y_top, start.y_step, start.iterations};
}

bool inside_viewport(int column, int row, int left, int top, int width, int height) {
  return column >= left && column < left + width && row >= top && row < top + height;
}

const PanCase CASES[] = {
    // name                  turned width dx    dy   cols rows strips center_x               center_y               gives_up  x_left after           y_top after
    {"at home",               false, 160,   0,    0,   0,   0, 0, -0.75,                  0x1.b333333333334p-3,  false, -0x1.0000000000000p-1, 0x1.99999999999a0p-6},
    {"right 1",               false, 160,   1,    0,   2,   0, 1, -0x1.8333333333333p-1,  0x1.b333333333334p-3,  false, -0x1.0333333333333p-1, 0x1.99999999999a0p-6},
    {"left 3",                false, 160,  -3,    0,   2,   0, 1, -0x1.7cccccccccccdp-1,  0x1.b333333333334p-3,  false, -0x1.f99999999999ap-2, 0x1.99999999999a0p-6},
    {"left 5",                false, 160,  -5,    0,   4,   0, 1, -0x1.799999999999ap-1,  0x1.b333333333334p-3,  false, -0x1.f333333333334p-2, 0x1.99999999999a0p-6},
    {"right 1 at width 80",   false,  80,   1,    0,   0,   0, 0, -0.75,                  0x1.b333333333334p-3,  false, -0x1.0000000000000p-1, 0x1.99999999999a0p-6},
    {"left 1 at width 80",    false,  80,  -1,    0,   0,   0, 0, -0.75,                  0x1.b333333333334p-3,  false, -0x1.0000000000000p-1, 0x1.99999999999a0p-6},
    {"up 1",                  false, 160,   0,    1,   0,   2, 1, -0.75,                  0x1.a3d70a3d70a3ep-3,  false, -0x1.0000000000000p-1, 0x1.1eb851eb851f0p-6},
    {"up and right",          false, 160,   9,    5,   8,   6, 2, -0x1.8cccccccccccdp-1,  0x1.851eb851eb853p-3,  false, -0x1.0cccccccccccdp-1, 0x1.47ae147ae14c0p-9},
    {"up and right, turned",  true,  160,   9,    5,   8,   6, 2, -0x1.7333333333333p-1,  0x1.e147ae147ae15p-3,  false, -0x1.f333333333333p-1, 0x1.b0a3d70a3d70ap-2},
    {"down and left",         false, 160, -20,  -13,  20,  16, 2, -0x1.6000000000000p-1,  0x1.170a3d70a3d71p-2,  false, -0x1.c000000000000p-2, 0x1.5c28f5c28f5c4p-4},
    {"cols = W",              false, 160, -160,   4, 160,   4, 2, -0.25,                  0x1.947ae147ae148p-3,  false, 0.0,                   0x1.47ae147ae1480p-7},
    {"rows = H",              false, 160,   8,  -80,   8, 100, 1, -0x1.8cccccccccccdp-1,  0x1.2cccccccccccdp-1,  false, -0x1.0cccccccccccdp-1, 0x1.999999999999ap-2},
    {"cols = W + 2",          false, 320, 161,    0, 322,   0, 0, -0x1.40ccccccccccdp+0,  0x1.b333333333334p-3,  true,  -0x1.00ccccccccccdp+0, 0x1.99999999999a0p-6},
    {"rows = H + 2",          false, 160,   0,   82,   0, 102, 0, -0.75,                  -0x1.5c28f5c28f5c1p-3, true, -0x1.0000000000000p-1, -0x1.6e147ae147ae0p-2},
};

class Pan : public testing::TestWithParam<PanCase> {};

TEST_P(Pan, ScrollsAndRendersTheUncoveredStrips) {
  const PanCase& c = GetParam();
  start_fresh();
  set_start_view(c);
  set_viewport_size(c.width);
  view_state.refine_enabled = 1;
  view_state.redraw = REDRAW_NONE;
  const int W = view_state.view_width, H = view_state.view_height;
  const int L = view_state.view_left, T = view_state.view_top;

  // The picture of the view as the loop leaves it, and a marked surround.
  Frame& frame = scripted::machine().frame;
  const Picture drawn = whole_render(start_render(c), true);
  for (long i = 0; i < FRAME_SIZE; ++i) frame_write(frame, i, drawn[static_cast<std::size_t>(i)]);
  for (int row = 0; row < FRAME_HEIGHT; ++row) {
    for (int column = 0; column < FRAME_WIDTH; ++column) {
      if (!inside_viewport(column, row, L, T, W, H)) frame_write(frame, row * 320L + column, SURROUND_MARK);
    }
  }
  const Picture before = frame_snapshot(frame);

  auto& m = scripted::machine();
  m.column = static_cast<std::int16_t>(MOUSE_HOME_X + c.dx);
  m.row = static_cast<std::int16_t>(MOUSE_HOME_Y - c.dy);
  const int reads_before = m.mouse_reads;

  pan_view();

  EXPECT_EQ(view_state.view_width, W);
  EXPECT_EQ(view_state.view_height, H);
  EXPECT_EQ(view_state.view_left, L);
  EXPECT_EQ(view_state.view_top, T);
  EXPECT_EQ(m.column, 160);
  EXPECT_EQ(m.row, 100);
  EXPECT_EQ(view_state.center_x, c.center_x);
  EXPECT_EQ(view_state.center_y, c.center_y);
  // Two readings of the position, then one reading of the buttons per render.
  EXPECT_EQ(m.mouse_reads - reads_before, 2 + c.strips);
  EXPECT_EQ(view_state.redraw, c.gives_up ? REDRAW_RECENTER : REDRAW_NONE);

  const Picture after = frame_snapshot(frame);
  if (c.gives_up || (c.cols == 0 && c.rows == 0)) {
    EXPECT_EQ(after, before);
    EXPECT_EQ(m.retraces, 0);
    return;
  }
  EXPECT_EQ(m.retraces, 1);

  // The picture moved by the shifts: left for dx > 0, down for dy > 0.
  const int sx = c.dx > 0 ? 1 : (c.dx < 0 ? -1 : 0), sy = c.dy > 0 ? 1 : (c.dy < 0 ? -1 : 0);
  for (int row = T; row < T + H; ++row) {
    for (int column = 0; column < FRAME_WIDTH; ++column) {
      const auto now = pixel(after, column, row);
      if (!inside_viewport(column, row, L, T, W, H)) {
        ASSERT_EQ(now, SURROUND_MARK) << column << "," << row;
        continue;
      }
      const int old_column = column + sx * c.cols, old_row = row - sy * c.rows;
      if (inside_viewport(old_column, old_row, L, T, W, H)) {
        ASSERT_EQ(now, pixel(before, old_column, old_row)) << column << "," << row;
      }
    }
  }
  for (int row = 0; row < FRAME_HEIGHT; ++row) {
    if (row >= T && row < T + H) continue;
    for (int column = 0; column < FRAME_WIDTH; ++column) ASSERT_EQ(pixel(after, column, row), SURROUND_MARK);
  }
  // Moved pixels and strips alike sit where a whole render of the moved view
  // puts their points.
  EXPECT_EQ(samples_differing(after, whole_render(moved_render(c), true)), 0);
}

INSTANTIATE_TEST_SUITE_P(Shifts, Pan, testing::ValuesIn(CASES), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(PanStrips, StripsRenderedDuringADragStayCoarse) {
  start_fresh();
  set_view_corners(-1.0, -0.5, 0.025, 0.4, 100.0, 1);
  set_viewport_size(160.0);
  view_state.refine_enabled = 1;
  Frame& frame = scripted::machine().frame;
  // The start view at width 160, then the view of the pan 9 right and 5 up.
  const Picture drawn = whole_render({-0.5, -0x1.999999999999ap-9, 0x1.99999999999a0p-6, -0x1.eb851eb851eb8p-9, 100}, false);
  for (long i = 0; i < FRAME_SIZE; ++i) frame_write(frame, i, drawn[static_cast<std::size_t>(i)]);
  scripted::machine().buttons = 3;
  scripted::machine().column = 160 + 9;
  scripted::machine().row = 100 - 5;
  pan_view();
  const Picture after = frame_snapshot(frame);
  EXPECT_TRUE(blocks_uniform(after, 80, 50, 160, 100));
  EXPECT_EQ(after, whole_render({-0x1.0cccccccccccdp-1, -0x1.999999999999ap-9, 0x1.47ae147ae14c0p-9, -0x1.eb851eb851eb8p-9, 100},
                                 false));
}

}  // namespace
