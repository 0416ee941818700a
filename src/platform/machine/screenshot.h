// Screenshots: the picture as an 8-bit indexed PNG of 320 x 200 pixels, with
// the colour registers as they are shown, under the first free name
// zoomreel_000.png, zoomreel_001.png, ... of a directory. The frame's pixels
// are marked as 5 wide to 6 high, the shape they have on a 4:3 screen; a copy
// at the shape on the screen has square pixels, 1280 x 960, each taken from
// the frame pixel under its centre.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/window_notes.h"
#include "kernel/frame.h"
#include "platform/machine/machine.h"

namespace screenshot {

using Pixels = std::array<std::uint8_t, FRAME_SIZE>;

inline constexpr int SCREEN_SHAPE_WIDTH = 1280;
inline constexpr int SCREEN_SHAPE_HEIGHT = 960;

enum class Shape { FRAME, SCREEN };

// The frame scaled to width x height, nearest neighbour.
std::vector<std::uint8_t> scaled_pixels(const Pixels& pixels, int width, int height);

struct Result {
  bool written;
  std::string path;   // the file written, or the one that failed
  std::string error;  // why it failed
};

// Never overwrites a file: each name is claimed with an exclusive create.
// A file that cannot be written whole is removed again.
Result write_screenshot(const std::string& directory, const Pixels& pixels, const machine::ShownPalette& palette,
                        Shape shape = Shape::FRAME);

// What the title says of a screenshot ("saved zoomreel_003.png", or why it
// could not be written); a failure is also said on standard error.
FileNote report(const Result& result);

}  // namespace screenshot
