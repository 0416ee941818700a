// Each picture's pixels: the view fitted to the picture's shape, the views
// in between two keys, and every pixel the point the explorer would compute.
#include <cstdint>

#include <gtest/gtest.h>

#include "arith/extended.h"
#include "explore/render.h"
#include "fresh_state.h"
#include "pictures/picture.h"
#include "view/view_state.h"

namespace {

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

}  // namespace
