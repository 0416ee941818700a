/*
 * Adds up the stretches between display waits in worked_, each counted from working_since_, and
 * publishes the total when a wake that showed a picture ends.
 */
#include "platform/machine/work_clock.h"

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

void WorkClock::start_if_new(TimePoint now) {
  if (!started_) woke(now);
}

void WorkClock::woke(TimePoint now) {
  started_ = true;
  awake_ = true;
  shown_ = false;
  woke_at_ = now;
  working_since_ = now;
  worked_ = {};
}

void WorkClock::display_wait_began(TimePoint now) {
  start_if_new(now);
  if (awake_) worked_ += now - working_since_;
}

void WorkClock::display_wait_ended(TimePoint now) {
  if (awake_) working_since_ = now;
}

void WorkClock::picture_shown(TimePoint now) {
  start_if_new(now);
  if (awake_) shown_ = true;
}

void WorkClock::slept(TimePoint now) {
  start_if_new(now);
  // A second slept without a woke between would count the same stretch twice.
  if (!awake_) return;
  awake_ = false;
  if (!shown_) return;
  worked_ += now - working_since_;
  // Awake 30 ms with one 10 ms wait gives 0.020 working, 0.030 awake.
  last_ = PictureTime{last_.pictures + 1, seconds(worked_), seconds(now - woke_at_)};
}
