/*
 * Judges how long the rest of a run takes and draws it as a bar on standard error. The renderer
 * counts rows in an atomic and reports each finished picture through frame_done; a ticker thread
 * turns both into a line of text, while an optional second thread supplies the work of the
 * pictures. These threads meet in the TimeLeft object, which is touched under the bar's mutex once
 * they run. finish stops and joins them before the last drawing, and the destructor calls it too.
 */
#include "reel/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "reel/work_estimate.h"

namespace {

// Rounds to the nearest second before splitting, so 59.6 becomes "1:00" and not "0:60"; 3725
// becomes "1:02:05".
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

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TimeLeft::TimeLeft(std::vector<double> work) : work_(std::move(work)) {}

TimeLeft TimeLeft::to_be_estimated(long count) {
  TimeLeft left(std::vector<double>(static_cast<std::size_t>(std::max(count, 0L)), 0.0));
  left.given_ = false;
  return left;
}

// Only the pictures between the neighbouring estimates are judged anew: with estimates at 0 and 8,
// one for picture 4 refills 1 to 7. The first estimate fills the whole run. Work is raised to at
// least 1 because fill takes its logarithm.
void TimeLeft::set_work(long picture, double work) {
  if (picture < 0 || picture >= total()) return;
  given_ = false;
  estimated_[picture] = std::max(work, 1.0);
  const auto at = estimated_.find(picture);
  const long from = at == estimated_.begin() ? 0 : std::prev(at)->first + 1;
  const auto after = std::next(at);
  const long to = after == estimated_.end() ? total() : after->first;
  fill(from, to);
}

// Needs at least one estimate, since the step back from the map's end has to land on an entry.
// Before the first estimate and after the last one the nearest value is simply repeated.
void TimeLeft::fill(long from, long to) {
  for (long i = from; i < to; ++i) {
    const auto after = estimated_.lower_bound(i);
    if (after != estimated_.end() && after->first == i) {
      work_[static_cast<std::size_t>(i)] = after->second;
      continue;
    }
    if (after == estimated_.end()) {
      work_[static_cast<std::size_t>(i)] = std::prev(after)->second;
    } else if (after == estimated_.begin()) {
      work_[static_cast<std::size_t>(i)] = after->second;
    } else {
      // Along a zoom the work changes by a ratio a frame, more or less.
      const auto before = std::prev(after);
      const double s = static_cast<double>(i - before->first) / static_cast<double>(after->first - before->first);
      // Interpolates the logarithms: between 100 at picture 0 and 10000 at picture 4, picture 2
      // gets 1000, where a straight line would give 5050.
      work_[static_cast<std::size_t>(i)] = std::exp((1 - s) * std::log(before->second) + s * std::log(after->second));
    }
  }
}

bool TimeLeft::judged() const {
  // The smaller of the two counts lets a run of 5 pictures be judged once all 5 are estimated.
  return given_ || static_cast<long>(estimated_.size()) >= std::min(JUDGING_ESTIMATES, total());
}

double TimeLeft::seconds_left(double fraction, double current_seconds) const {
  const std::size_t done = rendering_.size();
  if (done >= work_.size()) return 0;
  if (!judged()) return -1;
  // A picture takes a time per iteration and a time of its own (the pixels'
  // bookkeeping, the calls between the passes), which shows in the shallow
  // pictures of a zoom: both come from the latest fifth of the pictures
  // rendered (the ones most like those ahead), at least three, by least
  // squares; where their work hardly differs, or before that, the time is
  // taken per iteration alone, with the current picture so far.
  const std::size_t window = std::max<std::size_t>(3, (done + 4) / 5);
  // After 100 pictures the window is 20 and starts at 80; after 2 it is cut down to those 2, too
  // few for the fit.
  const std::size_t from = done - std::min(window, done);
  double per_iteration = 0, per_picture = 0;
  const std::size_t n = done - from;
  bool fitted = false;
  if (n >= 3) {
    double mean_w = 0, mean_t = 0;
    for (std::size_t i = from; i < done; ++i) mean_w += work_[i], mean_t += rendering_[i];
    mean_w /= static_cast<double>(n), mean_t /= static_cast<double>(n);
    double covariance = 0, variance = 0;
    for (std::size_t i = from; i < done; ++i) {
      covariance += (work_[i] - mean_w) * (rendering_[i] - mean_t);
      variance += (work_[i] - mean_w) * (work_[i] - mean_w);
    }
    // The fit is tried only when the work spreads by more than about 1 % of its mean and time
    // rises with it. Work 100, 200, 300 in 3, 5, 7 s gives 0.02 s per unit and 1 s per picture. A
    // negative time per picture is refused below.
    if (variance > 1e-4 * mean_w * mean_w * static_cast<double>(n) && covariance > 0) {
      per_iteration = covariance / variance;
      per_picture = mean_t - per_iteration * mean_w;
      fitted = per_picture >= 0;
    }
  }
  if (!fitted) {
    double seconds = current_seconds, work = work_[done] * fraction;
    for (std::size_t i = from; i < done; ++i) seconds += rendering_[i], work += work_[i];
    if (!(work > 0) || seconds <= 0) return -1;
    per_iteration = seconds / work;
    per_picture = 0;
  }
  // The current picture counts with its unrendered share. Each later one costs the longer of
  // rendering and writing, as the two go on side by side: 2 s to render and 3 s to write make 3 s.
  double left = (per_iteration * work_[done] + per_picture) * (1 - fraction);
  for (std::size_t i = done + 1; i < work_.size(); ++i) {
    left += std::max(per_iteration * work_[i] + per_picture, write_seconds_);
  }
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
  // While no work is known the share is that of finished pictures, and an empty run counts as
  // complete.
  if (!(all > 0)) return work_.empty() ? 1.0 : static_cast<double>(rendering_.size()) / work_.size();
  return std::clamp(done / all, 0.0, 1.0);
}

ProgressBar::ProgressBar(bool shown, std::vector<double> work, int rows, const char* pictures)
    : shown_(shown), rows_(rows), pictures_(pictures), left_(std::move(work)) {
  if (!shown_) return;
  // Set before the thread starts, because its first drawing reads both times.
  start_ = frame_start_ = std::chrono::steady_clock::now();
  ticker_ = std::thread([this] { tick(); });
}

ProgressBar::ProgressBar(bool shown, long count, std::function<double(long)> estimate, int rows, const char* pictures)
    : shown_(shown), rows_(rows), pictures_(pictures), left_(TimeLeft::to_be_estimated(count)) {
  if (!shown_) return;
  start_ = frame_start_ = std::chrono::steady_clock::now();
  ticker_ = std::thread([this] { tick(); });
  estimator_ = std::thread([this, count, estimate = std::move(estimate)] { estimate_work(count, estimate); });
}

void ProgressBar::estimate_work(long count, const std::function<double(long)>& estimate) {
  for (const long picture : estimate_order(count, MOST_ESTIMATES)) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // The estimate runs without the lock, so drawing and frame_done need not wait for it. stop_ is
    // looked at between pictures, so finish waits for an estimate already under way.
    const double work = estimate(picture);
    std::lock_guard lock(mutex_);
    left_.set_work(picture, work);
  }
}

// The picture count, start time and row count change under one lock, so draw does not add the
// finished picture's rows to the next one. Call it before the next picture counts its rows, or the
// reset loses them.
void ProgressBar::frame_done(double seconds, double write_seconds) {
  std::lock_guard lock(mutex_);
  left_.picture_done(seconds, write_seconds);
  frame_start_ = std::chrono::steady_clock::now();
  rows_done_.store(0, std::memory_order_relaxed);
}

void ProgressBar::finish() {
  // There is no ticker when the bar is not shown or was finished before, so a second call does
  // nothing.
  if (!ticker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  ticker_.join();
  if (estimator_.joinable()) estimator_.join();
  std::lock_guard lock(mutex_);
  draw();
  std::fputc('\n', stderr);
}

void ProgressBar::tick() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    draw();
    // The wait releases the mutex, which lets other threads in between drawings; finish ends it
    // early through stop_.
    wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; });
  }
}

// The caller must hold mutex_.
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
  for (int i = 0; i < percent * BAR / 100; ++i) bar[i] = '#';
  std::string left = "--:-- left";
  if (done >= total) {
    left = clock_text(elapsed) + " taken";
  } else if (seconds_left >= 0) {
    left = clock_text(seconds_left) + " left";
  }
  // The carriage return writes over the previous line, and the trailing blanks cover what a
  // slightly longer text left behind.
  std::fprintf(stderr, "\r%ld/%ld %s [%s] %3d%%  %s   ", done, total, pictures_, bar.c_str(), percent, left.c_str());
  std::fflush(stderr);
}
