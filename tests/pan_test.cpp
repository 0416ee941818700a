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
  bool turned;     // half extents positive instead of negative
  double width;    // the viewport size
  int dx, dy;      // the displacement, dy > 0 up
  int cols, rows;  // the shifts it gives
  int strips;      // renders made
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
    // name                  turned width dx    dy   cols rows strips center_x               center_y gives_up  x_left
    // after           y_top after
    {"at home", false, 160, 0, 0, 0, 0, 0, -0.75, 0x1.b333333333334p-3, false, -0x1.0000000000000p-1,
     0x1.99999999999a0p-6},
    {"right 1", false, 160, 1, 0, 2, 0, 1, -0x1.8333333333333p-1, 0x1.b333333333334p-3, false, -0x1.0333333333333p-1,
     0x1.99999999999a0p-6},
    {"left 3", false, 160, -3, 0, 2, 0, 1, -0x1.7cccccccccccdp-1, 0x1.b333333333334p-3, false, -0x1.f99999999999ap-2,
     0x1.99999999999a0p-6},
    {"left 5", false, 160, -5, 0, 4, 0, 1, -0x1.799999999999ap-1, 0x1.b333333333334p-3, false, -0x1.f333333333334p-2,
     0x1.99999999999a0p-6},
    {"right 1 at width 80", false, 80, 1, 0, 0, 0, 0, -0.75, 0x1.b333333333334p-3, false, -0x1.0000000000000p-1,
     0x1.99999999999a0p-6},
    {"left 1 at width 80", false, 80, -1, 0, 0, 0, 0, -0.75, 0x1.b333333333334p-3, false, -0x1.0000000000000p-1,
     0x1.99999999999a0p-6},
    {"up 1", false, 160, 0, 1, 0, 2, 1, -0.75, 0x1.a3d70a3d70a3ep-3, false, -0x1.0000000000000p-1,
     0x1.1eb851eb851f0p-6},
    {"up and right", false, 160, 9, 5, 8, 6, 2, -0x1.8cccccccccccdp-1, 0x1.851eb851eb853p-3, false,
     -0x1.0cccccccccccdp-1, 0x1.47ae147ae14c0p-9},
    {"up and right, turned", true, 160, 9, 5, 8, 6, 2, -0x1.7333333333333p-1, 0x1.e147ae147ae15p-3, false,
     -0x1.f333333333333p-1, 0x1.b0a3d70a3d70ap-2},
    {"down and left", false, 160, -20, -13, 20, 16, 2, -0x1.6000000000000p-1, 0x1.170a3d70a3d71p-2, false,
     -0x1.c000000000000p-2, 0x1.5c28f5c28f5c4p-4},
    {"cols = W", false, 160, -160, 4, 160, 4, 2, -0.25, 0x1.947ae147ae148p-3, false, 0.0, 0x1.47ae147ae1480p-7},
    {"rows = H", false, 160, 8, -80, 8, 100, 1, -0x1.8cccccccccccdp-1, 0x1.2cccccccccccdp-1, false,
     -0x1.0cccccccccccdp-1, 0x1.999999999999ap-2},
    {"cols = W + 2", false, 320, 161, 0, 322, 0, 0, -0x1.40ccccccccccdp+0, 0x1.b333333333334p-3, true,
     -0x1.00ccccccccccdp+0, 0x1.99999999999a0p-6},
    {"rows = H + 2", false, 160, 0, 82, 0, 102, 0, -0.75, -0x1.5c28f5c28f5c1p-3, true, -0x1.0000000000000p-1,
     -0x1.6e147ae147ae0p-2},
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
  const long reads_before = scripted::count_of(scripted::CallKind::MOUSE_READ);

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
  EXPECT_EQ(scripted::count_of(scripted::CallKind::MOUSE_READ) - reads_before, 2 + c.strips);
  EXPECT_EQ(view_state.redraw, c.gives_up ? REDRAW_RECENTER : REDRAW_NONE);

  const Picture after = frame_snapshot(frame);
  if (c.gives_up || (c.cols == 0 && c.rows == 0)) {
    EXPECT_EQ(after, before);
    EXPECT_EQ(scripted::count_of(scripted::CallKind::RETRACE), 0);
    return;
  }
  EXPECT_EQ(scripted::count_of(scripted::CallKind::RETRACE), 1);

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
  const Picture drawn =
      whole_render({-0.5, -0x1.999999999999ap-9, 0x1.99999999999a0p-6, -0x1.eb851eb851eb8p-9, 100}, false);
  for (long i = 0; i < FRAME_SIZE; ++i) frame_write(frame, i, drawn[static_cast<std::size_t>(i)]);
  scripted::machine().buttons = 3;
  scripted::machine().column = 160 + 9;
  scripted::machine().row = 100 - 5;
  pan_view();
  const Picture after = frame_snapshot(frame);
  EXPECT_TRUE(blocks_uniform(after, 80, 50, 160, 100));
  EXPECT_EQ(after, whole_render(
                       {-0x1.0cccccccccccdp-1, -0x1.999999999999ap-9, 0x1.47ae147ae14c0p-9, -0x1.eb851eb851eb8p-9, 100},
                       false));
}

}  // namespace

// --- the pan's new centre and its strips' corners, to the last bit ---

namespace {

// A view at viewport width 150 (150 x 92 at 84, 54) with the mouse moved by
// (dx, dy), dy > 0 up, limit 2 and refinement off.
void pan_from(double center_x, double center_y, double half_width, double half_height, int dx, int dy,
              double param_re = 0.0, double param_im = 0.0) {
  start_fresh();
  view_state.param_re = param_re;
  view_state.param_im = param_im;
  set_viewport_size(150.0);
  view_state.center_x = center_x;
  view_state.center_y = center_y;
  view_state.half_width = half_width;
  view_state.half_height = half_height;
  view_state.max_iter = 2.0;
  view_state.refine_enabled = 0;
  view_state.redraw = REDRAW_NONE;
  scripted::machine().column = static_cast<std::int16_t>(MOUSE_HOME_X + dx);
  scripted::machine().row = static_cast<std::int16_t>(MOUSE_HOME_Y - dy);
  pan_view();
}

// The centre moves by half * q * 0.5 / 40 (20 for the imaginary part), in
// that order, with q = shift / 0.5 / size * 80 (40) rounded to a double.
// Worked in tests/model/extended_model.py; the readings named give the value
// in brackets.
struct CentreCase {
  const char* name;
  double center_x, center_y, half_width, half_height;
  int dx, dy;
  double new_x, new_y;
};

const CentreCase CENTRE_CASES[] = {
    // 8 columns: half * (q * 0.5 / 40) would give -0x1.5ae44227ad895p-3
    {"order across", -0x1.ae02e956e1780p-3, 0x1p-2, 0x1.859fafad436f0p-2, -0x1p-2, 9, 0, -0x1.5ae44227ad894p-3, 0x1p-2},
    // 4 rows: half * (q * 0.5 / 20) would give 0x1.bbb3b5c749969p-6
    {"order up", 0x1p-1, -0x1.765f4d4cc2400p-9, 0x1p-2, 0x1.608bba9922580p-2, 0, 5, 0x1p-1, 0x1.bbb3b5c74996ap-6},
    // 38 columns, 4 rows: q kept extended would give -0x1.128148b633a6bp-1, 0x1.9901a1a8ea47ap+0
    {"q as doubles", -0x1.1ba710fc38488p-2, 0x1.9e4d5123a7a9ap+0, -0x1.05ddaa89a7a9dp-1, -0x1.e733101c0f352p-3, 41, 5,
     -0x1.128148b633a6ap-1, 0x1.9901a1a8ea47bp+0},
};

TEST(PanCentre, MovesByHalfTimesQTimesHalfOverTheDivisor) {
  for (const auto& c : CENTRE_CASES) {
    pan_from(c.center_x, c.center_y, c.half_width, c.half_height, c.dx, c.dy);
    EXPECT_EQ(view_state.center_x, c.new_x) << c.name;
    EXPECT_EQ(view_state.center_y, c.new_y) << c.name;
  }
}

// A strip's corner, read through its first sample at limit 2: the colour is 1
// when z1 escapes. The perturbation of each row puts that threshold between
// the corner and its neighbour one unit in the last place below, so colour 1
// means "not below" and colour 0 (the next perturbation) "not above": each
// pair pins the corner exactly. The corners, as written, in the coprocessor's
// arithmetic (tests/model/extended_model.py):
//   across:          (centre_x + half_width) - xstep * 8       = 0x1.73d3fbec9be7bp+0
//   across and up:   (centre_y - half_height) + ystep * (92 - 4) = 0x1.409442a3154e6p+1
//   down:            (centre_y - half_height) + ystep * 4      = 0x1.5b9ace8987eaep+0
// with ystep rounded to a double. Taken from the other edge
// ((centre_x - half_width) + xstep * (150 - 8), and so on), or (up, down) with
// ystep kept extended, each comes out one unit off: lower across, higher down.
// The perturbations were found by bisection over doubles, each colour worked
// out in the same model as the point iteration does it.
struct CornerCase {
  const char* name;
  double center_x, center_y, half_width, half_height;
  int dx, dy;
  double param_re, param_im;
  int column, row;  // the strip's first sample
  std::uint8_t colour;
};

const CornerCase CORNER_CASES[] = {
    // name                   center_x                center_y               half_width             half_height dx dy
    // param_re                param_im               col  row colour
    {"across, not below", 0x1.0c6499e774791p+0, 0x1p-2, 0x1.9dbd88149dba5p-2, -0x1p-2, 9, 0, -0x1.aae75c55e0ad1p-3, 0.0,
     226, 54, 1},
    {"across, not above", 0x1.0c6499e774791p+0, 0x1p-2, 0x1.9dbd88149dba5p-2, -0x1p-2, 9, 0, -0x1.aae75c55e0ad2p-3, 0.0,
     226, 54, 0},
    {"across and up, not below", -0x1.28d210e4a7d10p-1, 0x1.0893a5be097c2p+1, 0x1.72f11ddb5e2cep-3,
     0x1.c004e7285e91bp-2, 9, 5, 0x1.982b92dba08b9p-2, -0x1.629d0de89058bp+0, 226, 58, 1},
    {"across and up, not above", -0x1.28d210e4a7d10p-1, 0x1.0893a5be097c2p+1, 0x1.72f11ddb5e2cep-3,
     0x1.c004e7285e91bp-2, 9, 5, 0x1.982b92dba08b9p-2, -0x1.629d0de89058cp+0, 226, 58, 0},
    {"down, not below", 0x1.1050bb7c19660p-4, 0x1.d3973d341aa72p+0, 0x1.46e86b5b949f9p-2, 0x1.dff1baaa4af0dp-2, 0, -5,
     0x1.02d43c7c8e461p-2, 0x1.96a848ca7b8a4p-3, 84, 142, 1},
    {"down, not above", 0x1.1050bb7c19660p-4, 0x1.d3973d341aa72p+0, 0x1.46e86b5b949f9p-2, 0x1.dff1baaa4af0dp-2, 0, -5,
     0x1.02d43c7c8e461p-2, 0x1.96a848ca7b8a3p-3, 84, 142, 0},
};

TEST(PanCorners, StripCornersAreEvaluatedAsWritten) {
  for (const auto& c : CORNER_CASES) {
    pan_from(c.center_x, c.center_y, c.half_width, c.half_height, c.dx, c.dy, c.param_re, c.param_im);
    EXPECT_EQ(frame_read(scripted::machine().frame, c.row * 320L + c.column), c.colour) << c.name;
  }
}

}  // namespace
