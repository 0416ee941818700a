// The progress bar of a run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// How long the rest of a run takes. Each picture's work is the number of
// iterations it asks (estimated from a sample of its points, beforehand or
// while the run goes on), and the seconds an iteration takes come from the
// pictures rendered so far; a picture takes at least as long as the writer,
// which works beside the renderer, takes for one.
class TimeLeft {
 public:
  // Every picture's work known.
  explicit TimeLeft(std::vector<double> work);
  // `count` pictures whose work comes later, some of them at a time
  // (estimated): each picture not estimated is judged from the nearest
  // estimated ones before and after it, geometrically in between.
  static TimeLeft to_be_estimated(long count);
  void set_work(long picture, double work);
  // Whether enough of the work is known to judge the time left by: at least
  // `judging` pictures estimated, or all of them.
  bool judged() const;
  long total() const { return static_cast<long>(work_.size()); }
  long done() const { return static_cast<long>(rendering_.size()); }
  // A picture rendered in `seconds`; the writer takes `write_seconds` for one.
  void picture_done(double seconds, double write_seconds = 0) {
    rendering_.push_back(seconds);
    write_seconds_ = write_seconds;
  }
  // Seconds left, with the current picture `fraction` (0 .. 1) rendered after
  // `current_seconds`; negative while there is nothing to judge from.
  double seconds_left(double fraction, double current_seconds) const;
  // The share of the run's work done, with the current picture `fraction`
  // rendered: it only grows, however the time left is judged.
  double work_done(double fraction) const;

 private:
  void fill(long from, long to);  // judges pictures from .. to - 1 from their estimated neighbours

  std::vector<double> work_;
  std::map<long, double> estimated_;  // empty when every picture's work was given
  bool given_ = true;
  std::vector<double> rendering_;
  double write_seconds_ = 0;
};

// Pictures estimated before the time left is judged from them: the first,
// the last and the ones in between that halve the gaps three times over.
inline constexpr long JUDGING_ESTIMATES = 9;
// Pictures of a run estimated while it renders, at most.
inline constexpr long MOST_ESTIMATES = 65;

// A bar on standard error, redrawn a few times a second by a thread of its
// own while the pictures are made; nothing at all when it is not shown
// (standard error is not a terminal: a log file or a batch job's output).
class ProgressBar {
 public:
  // work: the iterations each picture of the run asks, in order (see TimeLeft);
  // pictures: what the bar counts ("stills" or "frames").
  ProgressBar(bool shown, std::vector<double> work, int rows, const char* pictures = "frames");
  // The same for `count` pictures whose work estimate(i) tells for picture i
  // (0 .. count - 1): called on a thread of its own while the pictures are
  // rendered, for the pictures of estimate_order, so the first picture
  // starts at once.
  ProgressBar(bool shown, long count, std::function<double(long)> estimate, int rows, const char* pictures = "frames");
  ~ProgressBar() { finish(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The rows of the current picture finished so far, for the renderer to count.
  std::atomic<long>& rows_done() { return rows_done_; }
  // A picture rendered in `seconds` and handed to the writer, which takes
  // `write_seconds` for one.
  void frame_done(double seconds, double write_seconds);
  // Stops the ticker and draws the bar a last time, complete with a line end.
  void finish();

 private:
  void tick();
  void draw();
  void estimate_work(long count, const std::function<double(long)>& estimate);

  bool shown_;
  int rows_;
  const char* pictures_;
  int shown_percent_ = 0;  // the bar never goes back
  std::atomic<long> rows_done_{0};
  std::chrono::steady_clock::time_point start_, frame_start_;
  std::mutex mutex_;  // guards left_, frame_start_ and stop_
  TimeLeft left_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread ticker_;
  std::thread estimator_;
};
