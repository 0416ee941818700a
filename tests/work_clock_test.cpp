// The program's work clock: a picture's time from the wake to the sleep,
// without the waits for the display.
#include <gtest/gtest.h>

#include "platform/machine/work_clock.h"

namespace {

TEST(WorkClock, APictureIsTimedFromTheWakeToTheSleepWithoutTheDisplaysWaits) {
  using std::chrono::milliseconds;
  const WorkClock::TimePoint t0{};
  WorkClock clock;
  // At the start: the mode set (a wait of 5 ms), 30 ms of drawing, the retrace (12 ms), the sleep.
  clock.display_wait_began(t0 + milliseconds(1));
  clock.display_wait_ended(t0 + milliseconds(6));
  clock.picture_shown(t0 + milliseconds(36));
  clock.display_wait_began(t0 + milliseconds(36));
  clock.display_wait_ended(t0 + milliseconds(48));
  clock.slept(t0 + milliseconds(50));
  PictureTime last = clock.last();
  EXPECT_EQ(last.pictures, 1u);
  EXPECT_NEAR(last.working_seconds, 0.032, 1e-9);
  EXPECT_NEAR(last.awake_seconds, 0.049, 1e-9);

  // A wake that shows nothing (the sleep's time-out, a key that changes nothing) keeps the figures.
  clock.woke(t0 + milliseconds(70));
  clock.slept(t0 + milliseconds(71));
  EXPECT_EQ(clock.last().pictures, 1u);
  EXPECT_NEAR(clock.last().working_seconds, 0.032, 1e-9);

  // Two pictures in one wake (a held button) count once, with their whole time.
  clock.woke(t0 + milliseconds(100));
  for (int k = 0; k < 2; ++k) {
    clock.picture_shown(t0 + milliseconds(110 + 30 * k));
    clock.display_wait_began(t0 + milliseconds(110 + 30 * k));
    clock.display_wait_ended(t0 + milliseconds(120 + 30 * k));
  }
  clock.slept(t0 + milliseconds(155));
  last = clock.last();
  EXPECT_EQ(last.pictures, 2u);
  EXPECT_NEAR(last.working_seconds, 0.035, 1e-9);
  EXPECT_NEAR(last.awake_seconds, 0.055, 1e-9);
}

}  // namespace
