// The scripted platform: a deterministic stand-in for the machine. A test sets
// the mouse, the keys and the shift flags, runs program code, and reads back
// what the program did to the display and the devices.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/platform.h"

namespace scripted {

struct Machine {
  Frame frame;
  std::vector<std::uint8_t> modes_set;             // every video mode set, in order
  std::vector<std::array<std::uint8_t, 768>> palettes_loaded;
  int mouse_resets = 0;
  std::int16_t buttons = 0;
  std::int16_t column = 160;                        // the driver's position
  std::int16_t row = 100;
  std::vector<std::pair<std::int16_t, std::int16_t>> positions_set;  // driver units
  std::deque<std::uint8_t> keys;                    // type-ahead
  std::uint8_t shift = 0;
  int mouse_reads = 0;
  int retraces = 0;
  int idles = 0;
};

// The one machine the platform functions act on.
Machine& machine();

// A fresh machine: frame 0, mouse at driver (160, 100), no keys, nothing recorded.
void reset();

// Queues key codes as the console would deliver them.
void type_keys(std::initializer_list<std::uint8_t> codes);

}  // namespace scripted
