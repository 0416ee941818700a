// The deep path's tests' helpers: a frame from a view, the words of the
// renderer's --list lines, a frame from such a line, and the colours the
// oracle finds on a grid of a frame's pixels.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deep/deep_picture.h"
#include "deep/deep_view.h"
#include "deep_oracle.h"

// A frame from a view the test knows to be good.
inline DeepFrame frame_of(const DeepView& view) {
  DeepFrame frame;
  std::string error;
  EXPECT_TRUE(deep_frame_from_view(view, frame, error)) << error;
  return frame;
}

// The words of each line the renderer lists.
inline std::vector<std::vector<std::string>> listed_words(const std::string& out) {
  std::istringstream lines(out);
  std::vector<std::vector<std::string>> frames;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    frames.push_back(words);
  }
  return frames;
}

// The colour counts of a frame's pixels on a grid of 8 x 6, by the oracle.
inline std::set<long> oracle_colours(const DeepFrame& frame, int width, int height) {
  const DeepPicture picture(frame, width, height);
  std::set<long> colours;
  for (int row = height / 12; row < height; row += height / 6) {
    for (int column = width / 16; column < width; column += width / 8) {
      BigReal dx(64), dy(64);
      picture.offset_at(column, row, dx.get(), dy.get());
      const long counter = sure_oracle_counter(frame, dx.get(), dy.get(), frame.limit);
      if (counter >= 0) colours.insert(counter == 0 ? -1 : counter % 256);
    }
  }
  return colours;
}

// The frame of a listed line: its centre, half extents and limit.
inline DeepFrame frame_of_listed(const std::vector<std::string>& words) {
  DeepFrame frame;
  std::string error;
  EXPECT_TRUE(deep_frame_from_view(
      {words[1], words[2], words[3], words[4], static_cast<std::uint32_t>(std::stoul(words[5]))}, frame, error))
      << error;
  return frame;
}
