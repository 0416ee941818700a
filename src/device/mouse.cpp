/*
 * Passes mouse calls to the platform, flipping rows both ways.
 */
#include "device/mouse.h"

#include "device/platform.h"

std::int16_t mouse_reset() { return platform::mouse_reset(); }

std::int16_t mouse_buttons() { return platform::mouse_read().buttons; }

std::int16_t mouse_x() { return platform::mouse_read().column; }

// Rows 0..199 become 200..1, so y is never 0 here.
std::int16_t mouse_y() { return static_cast<std::int16_t>(200 - platform::mouse_read().row); }

void mouse_set_position(std::int16_t x, std::int16_t y) {
  platform::mouse_set_position(x, static_cast<std::int16_t>(200 - y));
}
