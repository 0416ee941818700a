// The walk down along the boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "deep/boundary_walk.h"
#include "deep/mpfr_bridge.h"
#include "support/deep_support.h"

namespace {

// The walk's limit grows with the iterations it meets, and its last point is
// beside the boundary at the end's width: its level's picture holds points
// inside and points that escape.
TEST(BoundaryWalk, EndsBesideTheBoundary) {
  const DeepFrame from = frame_of({"-0.7436438870371587", "0.1318259042053120", "1e-4", "1e-4", 1000});
  BigReal width(64);
  mpfr_set_str(width.get(), "1e-40", 10, MPFR_RNDN);
  BoundaryWalk walk;
  std::string error;
  ASSERT_TRUE(walk_boundary(from, width.get(), 2, walk, error)) << error;
  ASSERT_GE(walk.levels.size(), 40u);
  EXPECT_NEAR(walk.levels.back().log_width, std::log(1e-40), 1e-9);
  for (std::size_t k = 1; k < walk.levels.size(); ++k) EXPECT_GE(walk.levels[k].limit, walk.levels[k - 1].limit);
  EXPECT_EQ(walk.end.limit, walk.levels.back().limit);
  const std::set<long> colours = oracle_colours(walk.end, 64, 64);
  EXPECT_GE(colours.size(), 3u);
}

}  // namespace
