// The state that the window's thread and the program's thread share: the
// display memory and its colour registers, the virtual mouse driver, the
// keyboard BIOS and the requests that pass between the two threads.
//
// The program side is platform.h (defined in platform_calls.cpp). The functions here
// are the window side: the event thread feeds input in, the display thread
// takes the picture out. Everything is guarded by one mutex, except the frame
// itself, whose bytes are relaxed atomics (frame.h). Nothing here calls SDL.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/palette.h"
#include "device/window_notes.h"
#include "formats/rgb_palette.h"
#include "kernel/frame.h"
#include "platform/machine/work_clock.h"

namespace machine {

inline constexpr int TYPE_AHEAD_KEYS = 15;

// One keystroke as the BIOS buffer holds it: a character code, or 0 and a
// scan code for a key without a character.
struct Keystroke {
  std::uint8_t character;
  std::uint8_t scan;
};

// The colour registers as 8-bit red, green, blue, as they are shown.
using ShownPalette = RgbPalette;

// --- the window's side: modes ------------------------------------------------

// What the program has asked of the display.
struct ModeRequest {
  bool graphics;          // mode 0x13 wanted (a window), else text
  bool program_finished;  // zoomreel_main has returned
  int exit_status;        // its result, once finished
};

// Blocks until the program asks for a mode other than `window_open` says is
// shown, or ends. Called by the main thread while no window is open.
ModeRequest wait_for_mode_change(bool window_open);
// The current request without waiting.
ModeRequest mode_request();
// The window has opened (or closed); a program waiting in set_video_mode goes on.
void report_window(bool open);
// The program's thread has returned from zoomreel_main.
void report_program_finished(int status);

// --- the window's side: the picture -------------------------------------------

Frame& frame();
// A copy of the colour registers and a counter that changes whenever they do.
ShownPalette shown_palette(std::uint64_t* generation);

// What the display loop needs to decide whether to scan out at the next
// refresh or to sleep until an event arrives.
struct ProgramActivity {
  bool waiting;                  // blocked in idle() or read_key()
  std::uint64_t sightings;       // changes each time the program sees new input
  bool input_unseen;             // input changed since the program last looked
  std::uint64_t retrace_wanted;  // the last wait_retrace() request
};
ProgramActivity program_activity();
// The display has shown a frame scanned after request `request`.
void report_retrace(std::uint64_t request);
// How long the program took over its last picture (work_clock.h).
PictureTime picture_time();

// --- the window's side: the mouse driver ------------------------------------------

// Relative motion in window pixels, with the size in window pixels of the
// picture (the letterboxed 4:3 rectangle). One column is the width of a shown
// column; one unit of row motion moves the pan 1.25 rows at the start-up
// viewport, so the picture keeps up with the hand in both directions. The
// motion reaches the pointer in steps the pan scrolls whole, each once the
// program has put the pointer back after the last (see release_motion).
void mouse_motion(double dx_pixels, double dy_pixels, double picture_width, double picture_height);
// The driver's button word (bit 0 left, 1 right, 2 middle).
void mouse_buttons(std::int16_t buttons);
std::int16_t mouse_button_word();

// --- the window's side: what the program tells the window ------------------------

// The notes the program has left since the window last looked: the view of
// the last picture it handed to the display (none when it has handed none
// since), and each save in turn. The program's side posts them through the
// listener of window_notes.h; posting a view also tells the mouse driver the
// viewport the pan works on.
struct Notes {
  std::optional<ViewNote> view;
  std::vector<FileNote> files;
};
Notes take_notes();
// The program's side: the listener to install with listen_to_program.
const WindowListener& program_listener();

// Ends the process with status 0 for a window that was closed. A save that
// waits for another program's lock is given up: the line that says so goes
// to standard error first. The program's side tells the wait's end before it
// writes, and that waits for this, so no part of the entry goes in.
[[noreturn]] void end_process_on_close();

// --- the window's side: the keyboard BIOS ------------------------------------------

// Puts a keystroke into the type-ahead buffer; false (and nothing stored)
// when the buffer is full, as the BIOS drops a key it has no room for.
bool push_keystroke(Keystroke key);
void set_shift_flags(std::uint8_t flags);

// --- for tests -------------------------------------------------------------------
// Back to the state at process start (no window, empty buffer, the pointer
// where a reset puts it).
void reset_for_test();

// The same, for a program started again after the one before has ended.
void reset();

}  // namespace machine
