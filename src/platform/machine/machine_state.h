// The state that the two sides of the machine share: the window's side
// (machine.cpp, the calls of machine.h) and the program's side
// (platform_calls.cpp, the calls of device/platform.h). For those two files
// only; everything else goes through machine.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

#include "device/platform.h"
#include "kernel/frame.h"
#include "platform/machine/machine.h"
#include "platform/machine/work_clock.h"

namespace machine {

using Clock = std::chrono::steady_clock;

// The viewport the program starts with, until it has shown another.
constexpr std::int16_t START_VIEWPORT_WIDTH = 160;
constexpr std::int16_t START_VIEWPORT_HEIGHT = 100;

// The pointer of the mouse driver, as a reset leaves it.
struct Pointer {
  std::int16_t column = platform::MOUSE_RESET_COLUMN;
  std::int16_t row = platform::MOUSE_RESET_ROW;
  // The hand's motion not yet given to the pointer, in the driver's units.
  double held_columns = 0.0;
  double held_rows = 0.0;
  // Motion has been given to the pointer and the program has not yet put it
  // back: nothing more is given until it has.
  bool moved_unread = false;
  // The viewport the pan works on, which sets how far a unit scrolls.
  std::int16_t viewport_width = START_VIEWPORT_WIDTH;
  std::int16_t viewport_height = START_VIEWPORT_HEIGHT;
};

// Everything the lock guards, as it is at process start.
struct Machine {
  // display
  bool graphics_wanted = false;
  bool window_open = false;
  bool program_finished = false;
  int exit_status = 0;
  ShownPalette palette{};
  std::uint64_t palette_generation = 0;
  std::uint64_t retrace_wanted = 0;
  std::uint64_t retrace_done = 0;

  // mouse driver
  Pointer pointer;
  std::int16_t buttons = 0;

  // keyboard BIOS
  std::deque<Keystroke> type_ahead;
  bool scan_pending = false;  // the second code of a key without a character
  std::uint8_t pending_scan = 0;
  std::uint8_t shift = 0;

  // notes for the window
  Notes notes;
  // the save that waits for another program's lock, if one does
  SaveWait save_wait{false, {}, {}};

  // what the program has seen, and whether it sleeps
  std::uint64_t input_generation = 0;
  std::uint64_t input_seen = 0;
  bool waiting = false;
  std::uint64_t sightings = 0;  // how often the program has seen input that was new to it
  WorkClock work_clock;
};

// Every change of anything in Machine is told to wakeup::notify().
struct Shared : Machine {
  std::mutex lock;
};

Shared& shared();

// The display memory.
extern Frame the_frame;

// The program looks at the input: if it is new to it, the program may act on
// it, and the display must look at the frame again once it sleeps.
void look_at_input(Shared& s);
// The input has changed: told to whoever waits for it.
void input_changed(Shared& s);

// The adapter's colours right after the mode set: the sixteen text colours,
// a grey ramp, then black. The program replaces them all at once.
ShownPalette default_palette();

// Gives the pointer the motion held, unless the program has not yet taken
// what it was given last. True when the pointer moved.
bool release_motion(Pointer& p);

}  // namespace machine
