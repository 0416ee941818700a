/*
 * Finds the pictures of a run that are too deep for the extended format and words the notes about
 * them and about the time the run will take. pictures_past_precision asks pixels_merge about each
 * picture's view; a list such as it returns is turned into text by number_ranges and weighed
 * against the estimated work by time_to_come_note. There the list must be ascending, because it is
 * searched by halves. No state is kept between calls, but time_to_come_note really renders a small
 * picture and so takes time itself.
 */
#include "reel/precision_note.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "arith/extended.h"
#include "pictures/picture.h"
#include "reel/work_estimate.h"

bool pixels_merge(const ReelView& view, int width, int height) {
  const PixelMapping map = pixel_mapping(view, width, height);
  // The coordinates of the first and last column and row, where the
  // magnitudes, and so the gaps between neighbouring numbers, are largest.
  const Extended x_first = map.x_left, x_last = Extended{map.x_left} + Extended{map.x_step} * (width - 1);
  const Extended y_first = map.y_top, y_last = Extended{map.y_top} - Extended{map.y_step} * (height - 1);
  // A step smaller than about half the gap between neighbouring numbers at this coordinate is
  // rounded away in the sum, which then equals `at`. Rows run downwards from y_top, hence the sign
  // -1 for y.
  const auto stuck = [](Extended at, double step, int sign) { return at + Extended{step} * sign == at; };
  return stuck(x_first, map.x_step, 1) || stuck(x_last, map.x_step, 1) || stuck(y_first, map.y_step, -1) ||
         stuck(y_last, map.y_step, -1);
}

std::vector<long> pictures_past_precision(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                          int height) {
  std::vector<long> past;
  for (const long number : numbers) {
    if (pixels_merge(sequence_view(sequence, number), width, height)) past.push_back(number);
  }
  return past;
}

std::string number_ranges(const std::vector<long>& numbers) {
  std::string text;
  // Each turn takes one stretch of consecutive numbers: for 3, 7, 8, 9 the first turn writes "3",
  // the second moves j from the 7 to the 9 and writes ", 7-9". A repeated or falling number ends
  // the stretch, so 7, 7 stays "7, 7".
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (j > i) text += "-" + std::to_string(numbers[j]);
    i = j + 1;
  }
  return text;
}

std::string precision_limit_note(bool stills, const std::vector<long>& past) {
  const bool one = past.size() == 1;
  const char* pictures = stills ? (one ? "still" : "stills") : (one ? "frame" : "frames");
  return std::string(pictures) + " " + number_ranges(past) + (one ? " is" : " are") +
         " past the precision limit: neighbouring pixels there are one point of the plane, so they show flat "
         "patches, the deepest a single colour";
}

std::string deep_path_note(bool stills, const std::vector<long>& deep) {
  const bool one = deep.size() == 1;
  const char* pictures = stills ? (one ? "still" : "stills") : (one ? "frame" : "frames");
  return std::string(pictures) + " " + number_ranges(deep) + (one ? " takes" : " take") +
         " the deep path: past the precision limit of the extended format, " + (one ? "it is" : "they are") +
         " drawn by perturbation about a reference orbit in MPFR, every sample computed";
}

std::string time_to_come_note(const Sequence& sequence, const std::vector<long>& numbers, const std::vector<long>& past,
                              const std::vector<double>& work, int width, int height, int threads) {
  if (work.empty() || work.size() != numbers.size()) return {};
  const auto costliest = static_cast<std::size_t>(std::max_element(work.begin(), work.end()) - work.begin());
  const ReelView view = sequence_view(sequence, numbers[costliest]);
  // An eighth of each side is a 64th of the samples: 1920 x 1080 is timed as 240 x 135. The lower
  // bounds take over for small pictures: 64 x 48 gives 16 x 12, not 8 x 6.
  const int small_width = std::max(16, width / 8), small_height = std::max(12, height / 8);
  const auto start = std::chrono::steady_clock::now();
  render_picture(view, small_width, small_height, threads, nullptr);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Estimated for the same small size that was timed, so that seconds / small_work is the time of
  // one estimated iteration on this many threads.
  const double small_work = estimate_iterations(view, small_width, small_height);
  double all = 0, in_past = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    all += work[i];
    if (std::binary_search(past.begin(), past.end(), numbers[i])) in_past += work[i];
  }
  // With 2 s for a small work of 1e9 and 3.6e12 for the run, this is 7200 s, shown as 2:00:00. A
  // small work of 0 gives 0 instead of a division by zero.
  const long total = small_work > 0 ? std::lround(seconds / small_work * all) : 0;
  char text[160];
  std::snprintf(text, sizeof text, "the whole run will take about %ld:%02ld:%02ld, %ld %% of it for those %s",
                total / 3600, total / 60 % 60, total % 60, std::lround(all > 0 ? 100.0 * in_past / all : 0.0),
                sequence.stills ? "stills" : "frames");
  return text;
}
