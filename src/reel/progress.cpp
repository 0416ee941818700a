#include "reel/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressBar::ProgressBar(bool shown, long total, int rows) : shown_(shown), total_(total), rows_(rows) {
  if (!shown_) return;
  start_ = std::chrono::steady_clock::now();
  ticker_ = std::thread([this] { tick(); });
}

void ProgressBar::frame_done() {
  frames_done_.fetch_add(1, std::memory_order_relaxed);
  rows_done_.store(0, std::memory_order_relaxed);
}

void ProgressBar::finish() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  ticker_.join();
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

void ProgressBar::draw() {
  constexpr int BAR = 30;
  const long done = frames_done_.load(std::memory_order_relaxed);
  double fraction = (done + std::min(1.0, static_cast<double>(rows_done_.load()) / rows_)) / total_;
  if (done >= total_) fraction = 1.0;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string bar(BAR, '-');
  for (int i = 0; i < static_cast<int>(fraction * BAR); ++i) bar[i] = '#';
  std::string left = "--:-- left";
  if (done >= total_) {
    left = clock_text(elapsed) + " taken";
  } else if (fraction > 0.0) {
    left = clock_text(elapsed * (1.0 - fraction) / fraction) + " left";
  }
  std::fprintf(stderr, "\r%ld/%ld frames [%s] %3d%%  %s   ", std::min(done, total_), total_, bar.c_str(),
               static_cast<int>(fraction * 100.0), left.c_str());
  std::fflush(stderr);
}
