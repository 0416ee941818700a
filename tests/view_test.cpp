/*
 * Checks how the view and the viewport are set, by calling the functions on the global
 * `view_state` and comparing its fields exactly. Each case calls `start_fresh` first, since the
 * state and the scripted machine are shared and would otherwise carry over from the case before.
 * The viewport tests also read the machine's frame, 320 by 200 with one value per pixel, and the
 * viewport it was last given with the number of times one was stored.
 */
#include <gtest/gtest.h>

#include <array>

#include "fresh_state.h"
#include "view/viewport.h"

namespace {

TEST(ViewState, ResetViewAfterSteeringGivesTheDefaultView) {
  start_fresh();
  view_state.param_re = 0.25;
  view_state.param_im = -0.5;
  view_state.center_x = 1.0;
  // The argument decides about the perturbation: 1 sets both parameters to zero, while 0, in the
  // next test, leaves them as they were.
  reset_view(1);
  EXPECT_EQ(view_state.center_x, 0.0);
  EXPECT_EQ(view_state.center_y, 0.0);
  EXPECT_EQ(view_state.half_width, -3.0);
  EXPECT_EQ(view_state.half_height, -2.25);
  EXPECT_EQ(view_state.max_iter, 50.0);
  EXPECT_EQ(view_state.param_re, 0.0);
  EXPECT_EQ(view_state.param_im, 0.0);
  EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
}

TEST(ViewState, ResetViewWithoutParamsKeepsThePerturbation) {
  start_fresh();
  view_state.param_re = 0.25;
  view_state.param_im = -0.5;
  reset_view(0);
  EXPECT_EQ(view_state.half_width, -3.0);
  EXPECT_EQ(view_state.max_iter, 50.0);
  EXPECT_EQ(view_state.param_re, 0.25);
  EXPECT_EQ(view_state.param_im, -0.5);
}

TEST(ViewState, CornersSetCentreSignedHalfExtentsAndLimit) {
  struct Case {
    // The centre is (min + max) / 2 and the half extent (min - max) / 2, so an ordinary range
    // gives a negative half extent. For y from -1 to 3 that is centre 1 and half height -2. In the
    // last case the sum is 3e308, beyond the largest double of about 1.8e308, though its half fits
    // again.
    double xmin, xmax, ymin, ymax, maxiter;
    double center_x, center_y, half_width, half_height;
  } cases[] = {
      {1, -1, 1, -1, 20, 0, 0, 1, 1},               // xmin above xmax: positive half extents
      {-3, 3, -2.25, 2.25, 50.7, 0, 0, -3, -2.25},  // the limit is stored unchanged
      {0.5, 0.5, -1, 3, 100, 0.5, 1, 0, -2},        // xmin equal to xmax: half width 0
      // (xmin + xmax) / 2 held in the extended format: no overflow on the way
      {1.5e308, 1.5e308, 0, 0, 1, 1.5e308, 0, 0, 0},
  };
  for (const auto& c : cases) {
    start_fresh();
    set_view_corners(c.xmin, c.xmax, c.ymin, c.ymax, c.maxiter, 1);
    EXPECT_EQ(view_state.center_x, c.center_x);
    EXPECT_EQ(view_state.center_y, c.center_y);
    EXPECT_EQ(view_state.half_width, c.half_width);
    EXPECT_EQ(view_state.half_height, c.half_height);
    EXPECT_EQ(view_state.max_iter, c.maxiter);
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
  }
}

TEST(ViewState, CornersLeaveViewportCountAndRefinementAlone) {
  start_fresh();
  view_state.view_left = 80;
  view_state.view_top = 50;
  view_state.view_width = 160;
  view_state.view_height = 100;
  view_state.frame_count = 3;
  view_state.refine_enabled = 1;
  view_state.refine_only = 1;
  view_state.param_re = 0.5;
  // The last argument is 0, so `param_re` must keep its 0.5 as well.
  set_view_corners(-1, 1, -1, 1, 10, 0);
  EXPECT_EQ(view_state.view_left, 80);
  EXPECT_EQ(view_state.view_top, 50);
  EXPECT_EQ(view_state.view_width, 160);
  EXPECT_EQ(view_state.view_height, 100);
  EXPECT_EQ(view_state.frame_count, 3);
  EXPECT_EQ(view_state.refine_enabled, 1);
  EXPECT_EQ(view_state.refine_only, 1);
  EXPECT_EQ(view_state.param_re, 0.5);
}

// The width is cut to a whole number, and the height is 200/320 of that, also cut. Both are then
// made even downwards, and so are the margins (320 - width) / 2 and (200 - height) / 2.
struct ViewportCase {
  double width;
  int view_width, view_height, view_left, view_top;
};

// For 163.84 the whole width is 163, made even 162. The height is 101.875, cut to 101 and made
// even 100. The left margin is 79, made even 78, and the top is 50.
const ViewportCase VIEWPORT_CASES[] = {
    {40, 40, 24, 140, 88},
    {160, 160, 100, 80, 50},
    {320, 320, 200, 0, 0},
    {200, 200, 124, 60, 38},
    {250, 250, 156, 34, 22},
    {312.5, 312, 194, 4, 2},
    {256, 256, 160, 32, 20},
    {204.8, 204, 126, 58, 36},
    {163.84, 162, 100, 78, 50},
    {50, 50, 30, 134, 84},
    {5.76, 4, 2, 158, 98},
    // The height comes from the whole width before that is made even: 13 and
    // 7 give heights 8.125 and 4.375, where the even widths 12 and 6 would
    // give 7.5 and 3.75, made even 6 and 2.
    {13.74, 12, 8, 154, 96},
    {7.03, 6, 4, 156, 98},
};

TEST(Viewport, SizesCentresAndClearsAroundIt) {
  for (const auto& c : VIEWPORT_CASES) {
    start_fresh();
    // With 9 everywhere beforehand, a pixel left alone reads 9 and a cleared one 0.
    frame_fill(scripted::machine().frame, 9);
    set_viewport_size(c.width);
    EXPECT_EQ(view_state.view_width, c.view_width) << c.width;
    EXPECT_EQ(view_state.view_height, c.view_height) << c.width;
    EXPECT_EQ(view_state.view_left, c.view_left) << c.width;
    EXPECT_EQ(view_state.view_top, c.view_top) << c.width;
    EXPECT_EQ(view_state.redraw, REDRAW_RECENTER);
    const StoredViewport& stored = stored_viewport();
    EXPECT_EQ((std::array<int, 5>{stored.left, stored.top, stored.width, stored.height, stored.times}),
              (std::array<int, 5>{c.view_left, c.view_top, c.view_width, c.view_height, 1}))
        << c.width;
    for (int row = 0; row < 200; ++row)
      for (int column = 0; column < 320; ++column) {
        const bool inside = column >= c.view_left && column < c.view_left + c.view_width && row >= c.view_top &&
                            row < c.view_top + c.view_height;
        // ASSERT stops at the first wrong pixel instead of reporting up to 64000 of them.
        ASSERT_EQ(frame_read(scripted::machine().frame, row * 320L + column), inside ? 9 : 0)
            << c.width << " at " << column << "," << row;
      }
  }
}

TEST(Viewport, ShrinkingKeepsTheInnerPictureUntilTheRedraw) {
  start_fresh();
  set_viewport_size(320);
  // The values run from 1 to 251 and are never 0, so a cleared pixel cannot be taken for a kept
  // one. As 251 does not divide 320, neighbouring rows differ and a picture moved by a row would
  // show.
  for (long i = 0; i < FRAME_SIZE; ++i)
    frame_write(scripted::machine().frame, i, static_cast<std::uint8_t>(i % 251 + 1));
  set_viewport_size(256);
  // The count is 2 because both calls above stored a viewport.
  EXPECT_EQ(stored_viewport(), (StoredViewport{32, 20, 256, 160, 2}));
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 320; ++column) {
      const long offset = row * 320L + column;
      const bool inside = column >= 32 && column < 288 && row >= 20 && row < 180;
      // Kept pixels stay at their old offsets, without scaling or moving: row 20, column 32 is
      // offset 6432 and still reads 6432 % 251 + 1 = 158.
      ASSERT_EQ(frame_read(scripted::machine().frame, offset), inside ? offset % 251 + 1 : 0);
    }
}

}  // namespace
