// Writing the pictures of a run as PNG files, beside the rendering.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/rgb_palette.h"

// Encodes and writes pictures on a thread of its own, so that the next
// picture is rendered meanwhile. It holds at most one picture waiting; the
// first failure is kept and ends the run. A picture of one sample per pixel
// is written as an indexed PNG in its colour map, one of n x n samples per
// pixel as an RGB PNG of their averages in linear light.
class PictureWriter {
 public:
  // width x height: the pictures' size in pixels; samples: per side of a
  // pixel. With rgb, pictures come as RGB bytes of their pixels instead
  // (averaged already) and are written as RGB PNGs.
  PictureWriter(int width, int height, int samples, bool rgb = false);
  ~PictureWriter() { close(); }
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;

  // Hands over the colour indices of a picture's samples (samples times as
  // wide and as high as the picture) to be written to path in the colours of
  // map; waits while one is still waiting. False once a write has failed.
  bool put(std::string path, std::vector<std::uint8_t> picture, const RgbPalette& map);
  // The seconds the writer has taken per picture so far (0 before the first).
  double seconds_per_picture();
  // Waits for the last picture; the first failure's message, or empty.
  std::string close();

 private:
  void run();

  int width_, height_, samples_;
  bool rgb_;
  RgbPalette palette_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false, closing_ = false;
  std::string path_;
  std::vector<std::uint8_t> picture_;
  std::string error_;
  double busy_seconds_ = 0;
  long written_ = 0;
  std::thread thread_;
};
