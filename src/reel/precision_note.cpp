#include "reel/precision_note.h"

#include "arith/extended.h"
#include "reel/picture.h"

bool pixels_merge(const ReelView& view, int width, int height) {
  const PixelMapping map = pixel_mapping(view, width, height);
  // The coordinates of the first and last column and row, where the
  // magnitudes, and so the gaps between neighbouring numbers, are largest.
  const Extended x_first = map.x_left, x_last = Extended{map.x_left} + Extended{map.x_step} * (width - 1);
  const Extended y_first = map.y_top, y_last = Extended{map.y_top} - Extended{map.y_step} * (height - 1);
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
