// Screenshots: the picture as an 8-bit indexed PNG of 320 x 200 pixels, with
// the colour registers as they are shown, under the first free name
// zoomreel_000.png, zoomreel_001.png, ... of a directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/frame.h"
#include "platform/sdl/machine.h"

namespace screenshot {

using Pixels = std::array<std::uint8_t, FRAME_SIZE>;

struct Result {
  bool written;
  std::string path;   // the file written, or the one that failed
  std::string error;  // why it failed
};

// Never overwrites a file: each name is claimed with an exclusive create.
// A file that cannot be written whole is removed again.
Result write_screenshot(const std::string& directory, const Pixels& pixels,
                        const machine::ShownPalette& palette);

}  // namespace screenshot
