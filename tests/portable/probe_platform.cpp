// The platform of the probe: a display memory and no input at all (no key,
// no button, the mouse at rest), so that the explorer's renderer draws each
// view whole, refinement included.
#include "device/platform.h"

namespace platform {

Frame& display_frame() {
  static Frame frame;
  return frame;
}
void set_video_mode(std::uint8_t) { display_frame() = Frame{}; }
void load_palette(const std::uint8_t (&)[VGA_PALETTE_BYTES]) {}
void wait_retrace() {}
std::int16_t mouse_reset() { return -1; }
MouseReading mouse_read() { return MouseReading{0, MOUSE_RESET_COLUMN, MOUSE_RESET_ROW}; }
void mouse_set_position(std::int16_t, std::int16_t) {}
bool key_waiting() { return false; }
std::uint8_t read_key() { return 0; }
std::uint8_t shift_flags() { return 0; }
void idle() {}

}  // namespace platform
