// How much work a picture is: its iterations, counted on a sample of its
// points, and the samples an adaptive picture computes.
#include <gtest/gtest.h>

#include "pictures/picture.h"
#include "reel/work_estimate.h"

namespace {

TEST(MovieTimeLeft, AFramesIterationsAreCountedOnItsPoints) {
  // Each point counts its iterations and one more. Far outside the set every
  // point escapes at the first iteration; about c = 1 at the second
  // (z = 1, 2, 5); at 0 the point never escapes, and the cycle check ends it
  // long before the limit of 5000.
  EXPECT_DOUBLE_EQ(estimate_iterations({{100.0, 0.0, -1e-6, -1e-6, 0.0, 0.0}, 50}, 640, 480), 2.0 * 640 * 480);
  EXPECT_DOUBLE_EQ(estimate_iterations({{1.0, 0.0, -1e-9, -1e-9, 0.0, 0.0}, 50}, 640, 480), 3.0 * 640 * 480);
  EXPECT_LT(estimate_iterations({{0.0, 0.0, -1e-9, -1e-9, 0.0, 0.0}, 5000}, 640, 480), 100.0 * 640 * 480);
}

TEST(MovieTimeLeft, AdaptiveFramesAreJudgedByTheSamplesTheyCompute) {
  // Far outside the set every point escapes at once, every pixel is alike
  // and none gets more than its one sample: two iterations' worth a pixel,
  // against 2 x 2 samples of every pixel when all are computed.
  const ReelView far{{100.0, 0.0, -1e-6, -1e-6, 0.0, 0.0}, 50};
  EXPECT_DOUBLE_EQ(estimate_picture_work(far, {64, 48, 2, true}), 2.0 * 64 * 48);
  EXPECT_DOUBLE_EQ(estimate_picture_work(far, {64, 48, 2, false}), 4 * 2.0 * 64 * 48);
  // A view of the whole set: the pixels at its edge get every sample, so the
  // work lies between the first pass's and every sample's.
  const ReelView whole = fit_view({{-0.5, 0.0, -1.6, -1.2, 0.0, 0.0}, 200}, 160, 120);
  const double adaptive = estimate_picture_work(whole, {160, 120, 2, true});
  EXPECT_GT(adaptive, estimate_iterations(whole, 160, 120));
  EXPECT_LT(adaptive, estimate_picture_work(whole, {160, 120, 2, false}));
}

}  // namespace
