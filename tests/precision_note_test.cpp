// Pictures past the precision limit: where neighbouring pixels become one
// point of the plane.
#include <gtest/gtest.h>

#include "formats/reel_view.h"
#include "reel/precision_note.h"

namespace {

// Near -0.75 the extended format's numbers lie 2^-64 apart: once a pixel's
// step is at most half that, adding it to a coordinate leaves it unchanged and
// neighbouring pixels are one point.
TEST(MoviePrecision, PixelsMergeWhereAStepNoLongerMovesTheCoordinate) {
  const struct {
    ReelView view;
    bool merge;
  } cases[] = {
      {{{-0.75, 0.0, -1e-17, -0.75e-17, 0.0, 0.0}, 50}, true},   // x step 1.6e-20 < 2^-65 = 2.7e-20
      {{{-0.75, 0.0, -1e-16, -0.75e-16, 0.0, 0.0}, 50}, false},  // x step 1.6e-19; y near 0, finely spaced
      {{{0.0, -0.75, -1e-16, -0.75e-17, 0.0, 0.0}, 50}, true},   // y step 1.6e-20 near -0.75
      {{{0.0, -0.75, -1e-16, -0.75e-16, 0.0, 0.0}, 50}, false},
      {{{-0.75, 0.0, -3.0, -2.25, 0.0, 0.0}, 50}, false},  // the whole set
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixels_merge(c.view, 1280, 960), c.merge) << c.view.center_x << " " << c.view.half_height;
  }
}

}  // namespace
