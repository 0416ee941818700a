#include "scripted_platform.h"

#include <algorithm>
#include <cstring>

namespace scripted {

Machine& machine() {
  static Machine the_machine;
  return the_machine;
}

void reset() {
  Machine& m = machine();
  m.frame = Frame{};
  m.modes_set.clear();
  m.palettes_loaded.clear();
  m.mouse_resets = 0;
  m.buttons = 0;
  m.column = 160;
  m.row = 100;
  m.positions_set.clear();
  m.keys.clear();
  m.shift = 0;
  m.mouse_reads = 0;
  m.retraces = 0;
  m.idles = 0;
}

void type_keys(std::initializer_list<std::uint8_t> codes) {
  for (auto c : codes) machine().keys.push_back(c);
}

}  // namespace scripted

namespace platform {

Frame& display_frame() { return scripted::machine().frame; }

void set_video_mode(std::uint8_t mode) {
  auto& m = scripted::machine();
  m.modes_set.push_back(mode);
  if (mode == 0x13) frame_fill(m.frame, 0);
}

void load_palette(const std::uint8_t (&table)[768]) {
  std::array<std::uint8_t, 768> copy{};
  std::memcpy(copy.data(), table, 768);
  scripted::machine().palettes_loaded.push_back(copy);
}

void wait_retrace() { ++scripted::machine().retraces; }

std::int16_t mouse_reset() {
  ++scripted::machine().mouse_resets;
  return -1;
}

MouseReading mouse_read() {
  auto& m = scripted::machine();
  ++m.mouse_reads;
  return MouseReading{m.buttons, m.column, m.row};
}

void mouse_set_position(std::int16_t column, std::int16_t row) {
  auto& m = scripted::machine();
  m.column = std::clamp<std::int16_t>(column, 0, 319);
  m.row = std::clamp<std::int16_t>(row, 0, 199);
  m.positions_set.emplace_back(column, row);
}

bool key_waiting() { return !scripted::machine().keys.empty(); }

std::uint8_t read_key() {
  auto& keys = scripted::machine().keys;
  if (keys.empty()) return 0;  // a script that runs dry never blocks a test
  const std::uint8_t code = keys.front();
  keys.pop_front();
  return code;
}

std::uint8_t shift_flags() { return scripted::machine().shift; }

void idle() { ++scripted::machine().idles; }

}  // namespace platform
