// The progress bar of a run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A bar on standard error, redrawn a few times a second by a thread of its
// own while the pictures are made; nothing at all when it is not shown
// (standard error is not a terminal: a log file or a batch job's output).
class ProgressBar {
 public:
  ProgressBar(bool shown, long total, int rows);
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
  long total_;
  int rows_;
  std::atomic<long> frames_done_{0};
  std::atomic<long> rows_done_{0};
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
};
