// The one interface between ZoomReel and the machine: what the program needs
// of a display adapter, a mouse driver, a keyboard BIOS and a console, in the
// program's own units. Each function is one service call. A backend (the SDL
// window, or the scripted platform of the tests) defines them all; nothing
// above device/ calls them directly.
#pragma once

#include <cstdint>

#include "kernel/frame.h"
#include "kernel/palette_table.h"

namespace platform {

// --- display ------------------------------------------------------------------
// The display memory. It exists for the whole run; its address never changes.
Frame& display_frame();
// 0x13: 320 x 200 graphics, the frame cleared to 0, the default colours loaded.
// 0x03: text mode, the graphics gone.
void set_video_mode(std::uint8_t mode);
// Loads all 256 colour registers at once from their 768 bytes of 6-bit
// intensities, red, green, blue of entry 0, then of entry 1, and so on.
void load_palette(const std::uint8_t (&table)[VGA_PALETTE_BYTES]);
// Returns once the display has shown the frame as it is now (at most one
// refresh); at once where there is no display to wait for.
void wait_retrace();

// --- mouse driver -------------------------------------------------------------
// Where a reset puts the pointer: the middle of the screen.
inline constexpr std::int16_t MOUSE_RESET_COLUMN = FRAME_WIDTH / 2;
inline constexpr std::int16_t MOUSE_RESET_ROW = FRAME_HEIGHT / 2;
// Resets the driver (the pointer to the reset position, the motion kept short
// of a whole unit dropped); returns its status word (-1: driver present).
std::int16_t mouse_reset();
// One reading of the driver: the button word (bit 0 left, bit 1 right, bit 2
// middle), the column 0..319 and the row 0..199, row 0 at the top.
struct MouseReading {
  std::int16_t buttons;
  std::int16_t column;
  std::int16_t row;
};
MouseReading mouse_read();
// Puts the pointer at a column and a row in the driver's units.
void mouse_set_position(std::int16_t column, std::int16_t row);

// --- console and keyboard BIOS --------------------------------------------------
// True when a key code can be read at once.
bool key_waiting();
// The next key code 0..255, waiting when none is there. A key without a
// character gives 0 first, then its scan code.
std::uint8_t read_key();
// The shift-flag byte: bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt,
// 4 Scroll Lock, 5 Num Lock, 6 Caps Lock, 7 Insert.
std::uint8_t shift_flags();

// --- idle -----------------------------------------------------------------------
// Blocks until any input (mouse, buttons, keys, shift flags) changes or a few
// milliseconds pass. Called between two polls of a wait that found nothing.
void idle();

}  // namespace platform
