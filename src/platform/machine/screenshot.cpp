/*
 * Encodes the picture as a PNG in memory, then tries numbered names until one can be created. The
 * outcome travels as a Result, which report() turns into the note for the title, adding a line on
 * standard error after a failure.
 */
#include "platform/machine/screenshot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_output.h"
#include "formats/png_image.h"

namespace screenshot {
std::vector<std::uint8_t> scaled_pixels(const Pixels& pixels, int width, int height) {
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // The row under the centre of the target pixel, (y + 1/2) / height of the frame, in whole
    // numbers. At height 960, y = 4 gives 1800 / 1920 = 0 and y = 5 gives 2200 / 1920 = 1; the
    // last, y = 959, gives 199, still inside the frame.
    const long row = (2L * y + 1) * FRAME_HEIGHT / (2L * height);
    for (int x = 0; x < width; ++x) {
      const long column = (2L * x + 1) * FRAME_WIDTH / (2L * width);
      scaled[static_cast<std::size_t>(y) * width + x] = pixels[static_cast<std::size_t>(row * FRAME_WIDTH + column)];
    }
  }
  return scaled;
}

Result write_screenshot(const std::string& directory, const Pixels& pixels, const machine::ShownPalette& palette,
                        Shape shape) {
  std::string error;
  const std::string png = shape == Shape::FRAME
                              ? encode_png(pixels, FRAME_WIDTH, FRAME_HEIGHT, palette, error, PixelShape{5, 6})
                              : encode_png(scaled_pixels(pixels, SCREEN_SHAPE_WIDTH, SCREEN_SHAPE_HEIGHT),
                                           SCREEN_SHAPE_WIDTH, SCREEN_SHAPE_HEIGHT, palette, error);
  const std::string prefix = directory.empty() ? std::string{} : directory + "/";
  // An empty encoding means failure; no name has been claimed yet, so the path shows the pattern.
  if (png.empty()) return Result{false, prefix + "zoomreel_*.png", error};
  for (int number = 0; number < 100000; ++number) {
    char name[32];
    // Three digits are a minimum: 1000 gives zoomreel_1000.png.
    std::snprintf(name, sizeof name, "zoomreel_%03d.png", number);
    const std::string path = prefix + name;
    const CreateResult created = create_whole(path, png);
    switch (created.failed_at) {
      case CreateResult::Step::NONE:
        return Result{true, path, {}};
      case CreateResult::Step::OPEN:
        // Only a name already taken leads to the next number; another error ends the search at
        // once.
        if (created.error == EEXIST) continue;
        return Result{false, path, std::strerror(created.error)};
      case CreateResult::Step::WRITE:
        // In the words of the encoder's own file writer.
        return Result{false, path, std::string("Write Error: ") + std::strerror(created.error)};
      case CreateResult::Step::CLOSE:
        return Result{false, path, std::strerror(created.error)};
    }
  }
  return Result{false, prefix + "zoomreel_*.png", "no free name left"};
}

FileNote report(const Result& result) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string name = result.path.substr(result.path.rfind('/') + 1);
  if (result.written) return FileNote{true, "saved " + name};
  std::fprintf(stderr, "zoomreel: cannot write the screenshot %s: %s\n", result.path.c_str(), result.error.c_str());
  return FileNote{false, "cannot write " + name + ": " + result.error};
}

}  // namespace screenshot
