/*
 * Draws a run's progress on standard error and judges the time left. A ticker thread redraws the
 * bar while the rendering side counts rows and reports each finished picture; TimeLeft turns those
 * times and the work estimates into a share and a number of seconds. The mutex guards this state,
 * except the atomic row count. finish joins the ticker before the last draw.
 */
#include "reel/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string clock_text(double seconds) {
  // Rounds to the nearest second first, so 59.6 shows as 1:00 and not 0:60.
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TimeLeft::TimeLeft(std::vector<double> work) : work_(std::move(work)) {}

double TimeLeft::seconds_left(double fraction, double current_seconds) const {
  const std::size_t done = rendering_.size();
  if (done >= work_.size()) return 0;
  // Seconds per iteration, from the latest fifth of the pictures rendered
  // (the ones most like those ahead) and the current one so far.
  const std::size_t window = std::max<std::size_t>(1, (done + 4) / 5);
  double seconds = current_seconds, work = work_[done] * fraction;
  // The window is a fifth of the finished pictures rounded up: 1 for five, 2 for six. With none
  // finished, min keeps the unsigned start index from wrapping below zero.
  for (std::size_t i = done - std::min(window, done); i < done; ++i) seconds += rendering_[i], work += work_[i];
  if (!(work > 0) || seconds <= 0) return -1;
  const double per_iteration = seconds / work;
  double left = per_iteration * work_[done] * (1 - fraction);
  // Writer and renderer overlap, so the slower one sets the pace. With three pictures of work 100,
  // one done in 10 s and the next half done after 5 s, an iteration takes 0.1 s; a 12 s writer
  // makes 5 + 12 + 12 = 29 s.
  for (std::size_t i = done + 1; i < work_.size(); ++i) left += std::max(per_iteration * work_[i], write_seconds_);
  return left + write_seconds_;  // the last picture is written after it is rendered
}

double TimeLeft::work_done(double fraction) const {
  double done = 0, all = 0;
  for (std::size_t i = 0; i < work_.size(); ++i) {
    all += work_[i];
    if (i < rendering_.size()) {
      done += work_[i];
    } else if (i == rendering_.size()) {
      done += work_[i] * fraction;
    }
  }
  // Without any work to weigh, pictures count equally: one of four done is 0.25.
  if (!(all > 0)) return work_.empty() ? 1.0 : static_cast<double>(rendering_.size()) / work_.size();
  return std::clamp(done / all, 0.0, 1.0);
}

ProgressBar::ProgressBar(bool shown, std::vector<double> work, int rows, const char* pictures)
    : shown_(shown), rows_(rows), pictures_(pictures), left_(std::move(work)) {
  // A hidden bar has no ticker, which finish recognises by the thread not being joinable.
  if (!shown_) return;
  start_ = frame_start_ = std::chrono::steady_clock::now();
  ticker_ = std::thread([this] { tick(); });
}

void ProgressBar::frame_done(double seconds, double write_seconds) {
  std::lock_guard lock(mutex_);
  left_.picture_done(seconds, write_seconds);
  frame_start_ = std::chrono::steady_clock::now();
  // Reset under the same lock as the picture count, so draw never adds a finished picture's rows
  // to the next one.
  rows_done_.store(0, std::memory_order_relaxed);
}

void ProgressBar::finish() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // The lock is released by now, because tick must take it again to leave its wait.
  wake_.notify_all();
  ticker_.join();
  std::lock_guard lock(mutex_);
  draw();
  std::fputc('\n', stderr);
}

void ProgressBar::tick() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    draw();
    wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
  }
}

// The caller holds mutex_.
void ProgressBar::draw() {
  constexpr int BAR = 30;
  const long done = left_.done(), total = left_.total();
  const double rows = total > 0 && rows_ > 0 ? std::min(1.0, static_cast<double>(rows_done_.load()) / rows_) : 0.0;
  const double elapsed = seconds_since(start_);
  double fraction = 1.0, seconds_left = 0.0;
  if (done < total) {
    // The share done is the work done: a deep picture ahead makes the time
    // left longer, never the bar shorter.
    fraction = left_.work_done(rows);
    // The first picture's first rows say little of the rest: no time is
    // guessed from under a tenth of a picture.
    seconds_left = done == 0 && rows < 0.1 ? -1.0 : left_.seconds_left(rows, seconds_since(frame_start_));
  }
  const int percent = std::max(shown_percent_, static_cast<int>(fraction * 100.0));
  shown_percent_ = percent;
  std::string bar(BAR, '-');
  // 50 % fills 15 of the 30 places and 99 % fills 29, so the bar is full only at 100 %.
  for (int i = 0; i < percent * BAR / 100; ++i) bar[i] = '#';
  std::string left = "--:-- left";
  if (done >= total) {
    left = clock_text(elapsed) + " taken";
  } else if (seconds_left >= 0) {
    left = clock_text(seconds_left) + " left";
  }
  // The carriage return overwrites the previous line, and the trailing spaces cover what a
  // slightly longer one left behind.
  std::fprintf(stderr, "\r%ld/%ld %s [%s] %3d%%  %s   ", done, total, pictures_, bar.c_str(), percent, left.c_str());
  std::fflush(stderr);
}
