// How long the program took over its last picture: from the moment it woke
// (input came, or it started) to the moment it next slept with nothing left
// to look at, less the time it spent blocked for the display meanwhile (the
// retrace after each picture, a mode change). That is the time of the
// coarse pass and the refinement, without the wait for the next refresh,
// which would round every picture up to the display's pace.
//
// The machine state (machine_state.h) keeps one, from the program's own thread,
// under its lock; the page reads it for its speed figures.
#pragma once

#include <chrono>
#include <cstdint>

struct PictureTime {
  std::uint64_t pictures = 0;  // the times of the wakes that showed a picture
  double working_seconds = 0;  // the last such wake's time at work
  double awake_seconds = 0;    // the same with the waits for the display
};

class WorkClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The program leaves a sleep for input.
  void woke(TimePoint now);
  // It blocks for the display, and is back.
  void display_wait_began(TimePoint now);
  void display_wait_ended(TimePoint now);
  // It has handed a picture to the display.
  void picture_shown(TimePoint now);
  // It sleeps for input: the time since it woke is its last picture's, if
  // it showed one (a wake that showed several, as a held button zooming
  // does, counts once, with their whole time).
  void slept(TimePoint now);

  PictureTime last() const { return last_; }

 private:
  // Until the program first sleeps, its time counts from the first of these
  // calls (the mode set, at the start).
  void start_if_new(TimePoint now);

  bool started_ = false;
  bool awake_ = false;
  bool shown_ = false;
  TimePoint woke_at_{};
  TimePoint working_since_{};
  std::chrono::steady_clock::duration worked_{};
  PictureTime last_;
};
