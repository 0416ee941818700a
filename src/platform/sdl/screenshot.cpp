#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/png_image.h"

namespace screenshot {
namespace {

// Writes all of data to fd; on failure says why as the encoder's own file
// writer did ("Write Error" and the system's reason).
bool write_all(int fd, const std::string& data, std::string& error) {
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from `done`; a call interrupted by
  // a signal is repeated.
  while (done < data.size()) {
    const ssize_t written = write(fd, data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = "Write Error";
      if (written < 0) error += std::string(": ") + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> scaled_pixels(const Pixels& pixels, int width, int height) {
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Samples at the middle of each target pixel, in whole numbers. From 200 rows to 240, rows 2
    // and 3 both give 2 (1000 / 480 and 1400 / 480), and the last, 239, gives 199, so the index
    // stays inside the frame.
    const long row = (2L * y + 1) * FRAME_HEIGHT / (2L * height);
    for (int x = 0; x < width; ++x) {
      const long column = (2L * x + 1) * FRAME_WIDTH / (2L * width);
      scaled[static_cast<std::size_t>(y) * width + x] = pixels[static_cast<std::size_t>(row * FRAME_WIDTH + column)];
    }
  }
  return scaled;
}

Result write_screenshot(const std::string& directory, const Pixels& pixels,
                        const machine::ShownPalette& palette, Shape shape) {
  std::string error;
  // Pixels 5 wide to 6 high give 320 x 200 the shape 1600 : 1200, which is 4:3; the other shape
  // resamples the picture instead.
  const std::string png =
      shape == Shape::FRAME
          ? encode_png(pixels, FRAME_WIDTH, FRAME_HEIGHT, palette, error, PixelShape{5, 6})
          : encode_png(scaled_pixels(pixels, SCREEN_SHAPE_WIDTH, SCREEN_SHAPE_HEIGHT), SCREEN_SHAPE_WIDTH,
                       SCREEN_SHAPE_HEIGHT, palette, error);
  const std::string prefix = directory.empty() ? std::string{} : directory + "/";
  for (int number = 0; number < 100000; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "zoomreel_%03d.png", number);
    const std::string path = prefix + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth another try; an error such as a missing directory would meet
      // every number.
      if (errno == EEXIST) continue;
      return Result{false, path, std::strerror(errno)};
    }
    const bool written = !png.empty() && write_all(fd, png, error);
    // Closed whether or not the write succeeded, so the descriptor never leaks.
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
      // Read before unlink(), which may change errno; after a failed encoding or write, `error`
      // already holds the reason.
      if (written) error = std::strerror(errno);  // the close failed
      unlink(path.c_str());
      return Result{false, path, error};
    }
    return Result{true, path, {}};
  }
  return Result{false, prefix + "zoomreel_*.png", "no free name left"};
}

}  // namespace screenshot
