#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "explore/render.h"
#include "explore/sequential.h"
#include "fresh_state.h"
#include "view/viewport.h"

namespace {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { start_fresh(); }
  std::uint8_t at(int column, int row) const { return frame_read(scripted::machine().frame, row * 320L + column); }
  void fill(std::uint8_t colour) { frame_fill(scripted::machine().frame, colour); }
  void set_rectangle(int left, int top, int width, int height) {
    view_state.view_left = static_cast<std::int16_t>(left);
    view_state.view_top = static_cast<std::int16_t>(top);
    view_state.view_width = static_cast<std::int16_t>(width);
    view_state.view_height = static_cast<std::int16_t>(height);
  }
  // True when every 2x2 block of the rectangle holds one colour.
  bool blocks_uniform(int left, int top, int width, int height) const {
    for (int r = top; r < top + height; r += 2)
      for (int c = left; c < left + width; c += 2) {
        const auto s = at(c, r);
        if (at(c + 1, r) != s || at(c, r + 1) != s || at(c + 1, r + 1) != s) return false;
      }
    return true;
  }
  // The default view in the start-up viewport, with the arguments the loop passes.
  void render_default_view() {
    reset_view(1);
    set_viewport_size(160.0);
    render_view_reference(3.0, -0.0375, -2.25, -0.045, 50);
  }
};

// The default view in the start-up rectangle, drawn over a Frame of 77 (no
// colour at limit 50) under each setting of the flags, the buttons and the
// limit. Nothing outside the rectangle is ever written.
enum class Inside {
  COARSE,     // every 2x2 block one colour, the samples' colours
  REFINED,    // pixels between differing samples computed
  UNTOUCHED,  // still 77
  ZERO,       // colour 0 everywhere
};

struct DefaultViewCase {
  const char* what;
  std::int16_t refine_enabled, refine_only;
  int buttons;
  std::uint16_t limit;
  Inside inside;
};

const DefaultViewCase DEFAULT_VIEW_CASES[] = {
    // what                                   enabled only  buttons limit  inside
    {"refinement switched off", 0, 0, 0, 50, Inside::COARSE},
    {"refinement", 1, 0, 0, 50, Inside::REFINED},
    {"a held button skips the refinement", 1, 0, 1, 50, Inside::COARSE},
    {"refine only with a button held", 1, 1, 2, 50, Inside::UNTOUCHED},
    {"limit 1 performs no iteration", 1, 0, 0, 1, Inside::ZERO},
};

TEST_F(RenderTest, DefaultViewUnderEachSetting) {
  for (const auto& c : DEFAULT_VIEW_CASES) {
    SCOPED_TRACE(c.what);
    start_fresh();
    fill(77);
    reset_view(1);
    set_rectangle(80, 50, 160, 100);
    view_state.refine_enabled = c.refine_enabled;
    view_state.refine_only = c.refine_only;
    scripted::machine().buttons = c.buttons;
    render_view_reference(3.0, -0.0375, -2.25, -0.045, c.limit);
    for (int row = 0; row < 200; ++row)
      for (int column = 0; column < 320; ++column) {
        const bool inside = column >= 80 && column <= 239 && row >= 50 && row <= 149;
        const std::uint8_t colour = at(column, row);
        if (!inside)
          ASSERT_EQ(colour, 77) << column << "," << row;
        else if (c.inside == Inside::UNTOUCHED)
          ASSERT_EQ(colour, 77) << column << "," << row;
        else if (c.inside == Inside::ZERO)
          ASSERT_EQ(colour, 0) << column << "," << row;
        else
          ASSERT_NE(colour, 77) << column << "," << row;
      }
    if (c.inside == Inside::COARSE || c.inside == Inside::REFINED) {
      EXPECT_EQ(at(80, 50), 49);  // the point 3 - 2.25i escapes at once
      EXPECT_EQ(blocks_uniform(80, 50, 160, 100), c.inside == Inside::COARSE);
    }
    if (c.inside == Inside::REFINED) {
      // The centre of the set (the origin's neighbourhood) is uniformly 0.
      EXPECT_EQ(at(160, 100), 0);
      EXPECT_EQ(at(161, 101), 0);
    }
  }
}

TEST_F(RenderTest, RefineOnlyCompletesTheCoarsePicture) {
  // A coarse render followed by a refinement-only render gives the same
  // picture as one full render.
  view_state.refine_enabled = 1;
  scripted::machine().buttons = 1;
  render_default_view();
  scripted::machine().buttons = 0;
  view_state.refine_only = 1;
  render_view_reference(3.0, -0.0375, -2.25, -0.045, 50);
  const auto two_step = frame_snapshot(scripted::machine().frame);
  view_state.refine_only = 0;
  render_default_view();
  EXPECT_EQ(two_step, frame_snapshot(scripted::machine().frame));
}

TEST_F(RenderTest, UniformSamplesRefineNothing) {
  fill(5);
  view_state.refine_enabled = 1;
  view_state.refine_only = 1;
  set_rectangle(20, 20, 40, 40);
  render_view_reference(1.0, 0.0, 0.0, 0.0, 50);  // every point would be 48
  for (long i = 0; i < FRAME_SIZE; ++i) ASSERT_EQ(frame_read(scripted::machine().frame, i), 5) << i;
}

TEST_F(RenderTest, NarrowAndFlatRectanglesStillGetOneBlock) {
  struct Case {
    int width, height;
    int columns_written, rows_written;
  } cases[] = {{0, 6, 2, 6}, {1, 6, 2, 6}, {6, 0, 6, 2}, {6, 1, 6, 2}, {0, 0, 2, 2}, {5, 7, 4, 6}};
  for (const auto& c : cases) {
    start_fresh();
    fill(77);
    view_state.refine_enabled = 1;
    set_rectangle(100, 100, c.width, c.height);
    render_view_reference(1.0, 0.0, 0.0, 0.0, 50);  // every point 48
    for (int row = 96; row < 112; ++row)
      for (int column = 96; column < 112; ++column) {
        const bool written =
            column >= 100 && column < 100 + c.columns_written && row >= 100 && row < 100 + c.rows_written;
        ASSERT_EQ(at(column, row), written ? 48 : 77) << c.width << "x" << c.height << " at " << column << "," << row;
      }
  }
}

// Refinement-only render over a hand-painted coarse picture in which every
// point of the plane has colour 48 (c = 1): each refined pixel shows as 48.
class RefineOverPaintedFrame : public RenderTest {
 protected:
  void refine(int left, int top, int width, int height) {
    view_state.refine_enabled = 1;
    view_state.refine_only = 1;
    set_rectangle(left, top, width, height);
    render_view_reference(1.0, 0.0, 0.0, 0.0, 50);
  }
  void expect_changed(const std::vector<std::pair<int, int>>& refined) {
    for (int row = 0; row < 200; ++row)
      for (int column = 0; column < 320; ++column) {
        bool expected_refined = false;
        for (auto [c, r] : refined) expected_refined |= (c == column && r == row);
        const std::uint8_t expected = expected_refined ? 48 : painted(column, row);
        ASSERT_EQ(at(column, row), expected) << column << "," << row;
      }
  }
  virtual std::uint8_t painted(int, int) const { return 5; }
};

class FullWidthWrap : public RefineOverPaintedFrame {
 protected:
  // Everything 5, except the first block of the second block row, 6.
  std::uint8_t painted(int column, int row) const override { return (column < 2 && (row == 2 || row == 3)) ? 6 : 5; }
};

TEST_F(FullWidthWrap, LastBlockComparesAgainstTheNextRowsFirstPixel) {
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column)
      frame_write(scripted::machine().frame, row * 320L + column, painted(column, row));
  refine(0, 0, 320, 4);
  expect_changed({
      {0, 1},    // first block: its lower neighbour (6) differs
      {319, 0},  // last block: right of it is column 0 of row 1, refined a moment ago
      {319, 1},  // last block: lower right wraps to row 3, column 0, still coarse 6
      {1, 2},    // the 6 block against its right, lower, lower-right neighbours
      {1, 3},
      {0, 3},
      {319, 2},  // last block of the second row: right of it is row 3, column 0, refined
  });
}

TEST_F(RefineOverPaintedFrame, LastBlockRowComparesAgainstColourZeroPastTheFrame) {
  fill(5);
  refine(0, 196, 320, 4);
  std::vector<std::pair<int, int>> refined;
  for (int column = 0; column < 320; ++column) refined.emplace_back(column, 199);
  refined.emplace_back(319, 198);  // right of the last block is row 199, column 0
  expect_changed(refined);
}

TEST_F(RefineOverPaintedFrame, EdgesOfASmallerViewportCompareAgainstTheSurround) {
  fill(0);
  for (int row = 50; row < 150; ++row)
    for (int column = 80; column < 240; ++column) frame_write(scripted::machine().frame, row * 320L + column, 5);
  refine(80, 50, 160, 100);
  // Only the last block column and the last block row see the black surround.
  for (int row = 50; row < 150; ++row)
    for (int column = 80; column < 240; ++column) {
      const bool right_column = column == 239 && row % 2 == 0;
      const bool bottom_row = row == 149;
      const bool lower_right = column % 2 == 1 && row % 2 == 1 && column == 239;
      const bool expect_refined = right_column || bottom_row || lower_right;
      ASSERT_EQ(at(column, row), expect_refined ? 48 : 5) << column << "," << row;
    }
}

}  // namespace

// --- the buttons are read once, after the coarse pass ---

namespace {

constexpr std::uint8_t UNPAINTED = 255;  // no colour at limit 50

using Renderer = void (*)(double, double, double, double, std::uint16_t);

// True when some pixel of the centred viewport differs from its block's sample.
bool some_pixel_refined() {
  const Frame& frame = scripted::machine().frame;
  for (int row = 50; row < 150; ++row) {
    for (int column = 80; column < 240; ++column) {
      const long sample = (row & ~1) * 320L + (column & ~1);
      if (frame_read(frame, row * 320L + column) != frame_read(frame, sample)) return true;
    }
  }
  return false;
}

// The default view in the centred viewport, over an unpainted frame, with the
// buttons changing as the coarse pass paints its last block (the bottom-right
// one): the one reading must come after it.
TEST(RenderButtons, AreReadAfterTheCoarsePass) {
  const struct {
    const char* name;
    std::int16_t during_coarse, after_coarse;
    bool refined;
  } cases[] = {
      {"released as the coarse pass ends", 1, 0, true},
      {"pressed as the coarse pass ends", 0, 1, false},
  };
  const std::pair<const char*, Renderer> renderers[] = {{"render_view", render_view},
                                                        {"render_view_reference", render_view_reference}};
  for (const auto& [renderer_name, renderer] : renderers) {
    for (const auto& c : cases) {
      start_fresh();
      set_viewport_size(160);
      view_state.refine_enabled = 1;
      auto& m = scripted::machine();
      frame_fill(m.frame, UNPAINTED);
      const long last_sample =
          (view_state.view_top + view_state.view_height - 2) * 320L + view_state.view_left + view_state.view_width - 2;
      m.before_mouse_read = [&m, &c, last_sample](long) {
        m.buttons = frame_read(m.frame, last_sample) == UNPAINTED ? c.during_coarse : c.after_coarse;
      };
      renderer(3.0, -0.0375, -2.25, -0.045, 50);
      EXPECT_EQ(scripted::calls_of(scripted::CallKind::MOUSE_READ),
                (std::vector<scripted::Call>{{scripted::CallKind::MOUSE_READ, c.after_coarse}}))
          << renderer_name << ", " << c.name;
      EXPECT_EQ(some_pixel_refined(), c.refined) << renderer_name << ", " << c.name;
    }
  }
}

}  // namespace

// --- the order of a block's refined pixels ---

namespace {

// One block over a painted frame whose three neighbours all differ from it,
// refined alone: the sequential passes ask for the top-right pixel at
// (x_left + x_step, y_top), then the bottom-right at (x_left + x_step, y_top -
// y_step), then the bottom-left at (x_left, y_top - y_step); with whole
// numbers every sum is exact. The pixels cannot show this order: with double
// arguments the subtraction and re-addition of a step leave no trace that the
// other bottom pixel's point could tell (tests/model/extended_model.py --order
// searches for one), so it is pinned where the pass asks for its points.
TEST_F(RenderTest, RefinementAsksForTopRightThenBottomRightThenBottomLeft) {
  fill(6);
  frame_write(scripted::machine().frame, 100 * 320L + 100, 5);
  view_state.refine_enabled = 1;
  view_state.refine_only = 1;
  set_rectangle(100, 100, 2, 2);
  std::vector<std::pair<Extended, Extended>> asked;
  sequential::render(10.0, 1.0, 20.0, 1.0, 50, [&asked](Extended x, Extended y, std::uint16_t) {
    asked.emplace_back(x, y);
    return std::uint8_t{0};
  });
  EXPECT_EQ(asked, (std::vector<std::pair<Extended, Extended>>{{11, 20}, {11, 19}, {10, 19}}));
}

}  // namespace
