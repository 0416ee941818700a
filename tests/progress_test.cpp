// The progress bar and its time left: judged from each picture's work, with
// a picture's own time and the writer's learnt as the run goes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/progress.h"
#include "reel/work_estimate.h"

namespace {

TEST(MovieTimeLeft, DeeperFramesAreJudgedByTheirIterations) {
  // A zoom whose frames' iterations, and times, grow by 5 % a frame: after
  // the first tenth the estimate is the true time left, where counting frames
  // would guess less than a tenth of it.
  std::vector<double> work;
  for (int i = 0; i < 100; ++i) work.push_back(1e6 * std::pow(1.05, i));
  constexpr double PER_ITERATION = 2e-9;
  TimeLeft left(work);
  EXPECT_LT(left.seconds_left(0.0, 0.0), 0.0);  // nothing to judge from yet
  double taken = 0;
  for (int i = 0; i < 10; ++i) left.picture_done(work[i] * PER_ITERATION), taken += work[i] * PER_ITERATION;
  double truth = 0;
  for (int i = 10; i < 100; ++i) truth += work[i] * PER_ITERATION;
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-9);
  EXPECT_GT(truth, 10 * (taken / 10 * 90));
  // Half of frame 11 rendered in its expected time changes nothing.
  EXPECT_NEAR(left.seconds_left(0.5, work[10] * PER_ITERATION / 2), truth - work[10] * PER_ITERATION / 2, truth * 1e-9);
}

TEST(MovieTimeLeft, TheShareDoneIsTheWorkDoneAndOnlyGrows) {
  // Two shallow stills and a deep one: after the shallow ones 2 % of the work
  // is done, whatever the time left; halfway through the deep one, 51 %.
  TimeLeft left({1.0, 1.0, 98.0});
  EXPECT_DOUBLE_EQ(left.work_done(0.5), 0.005);
  left.picture_done(0.01);
  left.picture_done(0.01);
  EXPECT_DOUBLE_EQ(left.work_done(0.0), 0.02);
  EXPECT_DOUBLE_EQ(left.work_done(0.5), 0.51);
  left.picture_done(1.0);
  EXPECT_DOUBLE_EQ(left.work_done(0.0), 1.0);
}

TEST(MovieTimeLeft, TheBarCountsStillsAsStills) {
  testing::internal::CaptureStderr();
  {
    ProgressBar bar(true, {1.0, 1.0}, 10, "stills");
    bar.frame_done(0.01, 0.0);
    bar.frame_done(0.01, 0.0);
    bar.finish();
  }
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("2/2 stills ["), std::string::npos) << shown;
  EXPECT_EQ(shown.find("frames"), std::string::npos) << shown;
}

TEST(MovieTimeLeft, AFramesOwnTimeIsLearntBesideItsIterations) {
  // Frames of 1e6 .. 1e7 iterations at 2 ns each plus 30 ms of their own:
  // after five of them the time left is the truth, where the time per
  // iteration alone would put the shallow frames' 30 ms on every iteration.
  std::vector<double> work;
  for (int i = 0; i < 20; ++i) work.push_back(1e6 * (1 + (i * 7) % 10));
  const auto seconds = [&](int i) { return work[i] * 2e-9 + 0.030; };
  TimeLeft left(work);
  for (int i = 0; i < 5; ++i) left.picture_done(seconds(i));
  double truth = 0;
  for (int i = 5; i < 20; ++i) truth += seconds(i);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-6);
}

TEST(MovieTimeLeft, WorkEstimatedLaterIsJudgedFromTheNearestEstimates) {
  // Nine frames estimated of 33: the first, the last and the ones that halve
  // the gaps three times; in between, the work changes by one ratio a frame.
  const std::vector<long> order = estimate_order(33, JUDGING_ESTIMATES);
  EXPECT_EQ(order, (std::vector<long>{0, 32, 16, 8, 24, 4, 12, 20, 28}));
  EXPECT_EQ(estimate_order(3, 65), (std::vector<long>{0, 2, 1}));
  EXPECT_EQ(estimate_order(1, 65), (std::vector<long>{0}));

  TimeLeft left = TimeLeft::to_be_estimated(33);
  left.picture_done(1.0);
  EXPECT_LT(left.seconds_left(0.0, 0.0), 0.0);  // nothing estimated yet
  for (const long frame : order) left.set_work(frame, 1e6 * std::pow(2.0, frame / 4.0));
  EXPECT_TRUE(left.judged());
  // Frame 0 took a second for its 1e6 iterations; the other 32 follow the
  // doubling every four frames, so the rest takes the sum of 2^(i/4).
  double truth = 0;
  for (int i = 1; i < 33; ++i) truth += std::pow(2.0, i / 4.0);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), truth, truth * 1e-9);
}

TEST(MovieTimeLeft, NoFrameIsQuickerThanTheWriter) {
  // Ten frames of 1e6 iterations at 2 ns each (2 ms) whose writer takes
  // 10 ms a frame: the rest, 10 frames, takes the writer's 100 ms.
  TimeLeft left(std::vector<double>(20, 1e6));
  for (int i = 0; i < 10; ++i) left.picture_done(0.002, 0.010);
  EXPECT_NEAR(left.seconds_left(0.0, 0.0), 0.002 + 9 * 0.010 + 0.010, 1e-9);
}

}  // namespace
