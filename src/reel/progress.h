// The progress bar of a run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// How long the rest of a run takes, judged from the time the pictures done so
// far took and what each picture asks (its work, in any unit proportional to
// its cost: the frames of a zoom grow slower with their limits).
class TimeLeft {
 public:
  explicit TimeLeft(std::vector<double> work);
  long total() const { return static_cast<long>(work_.size()); }
  long done() const { return static_cast<long>(taken_.size()); }
  void picture_done(double seconds) { taken_.push_back(seconds); }
  // Seconds left, with the current picture `fraction` (0 .. 1) done after
  // `current_seconds`; negative while there is nothing to judge from.
  double seconds_left(double fraction, double current_seconds) const;

 private:
  std::vector<double> work_;
  std::vector<double> work_after_;  // work_after_[i]: the work of pictures i + 1 onwards
  std::vector<double> taken_;
};

// A bar on standard error, redrawn a few times a second by a thread of its
// own while the pictures are made; nothing at all when it is not shown
// (standard error is not a terminal: a log file or a batch job's output).
class ProgressBar {
 public:
  // work: what each picture of the run asks, in order (see TimeLeft).
  ProgressBar(bool shown, std::vector<double> work, int rows);
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The rows of the current picture finished so far, for the renderer to count.
  std::atomic<long>& rows_done() { return rows_done_; }
  void frame_done();
  // Stops the ticker and draws the bar a last time, complete with a line end.
  void finish();

 private:
  void tick();
  void draw();

  bool shown_;
  int rows_;
  std::atomic<long> rows_done_{0};
  std::chrono::steady_clock::time_point start_, frame_start_;
  std::mutex mutex_;  // guards left_, frame_start_ and stop_
  TimeLeft left_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};
