#include "platform/machine/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

#include "device/platform.h"
#include "platform/machine/machine_wait.h"
#include "platform/machine/motion_steps.h"
#include "platform/machine/work_clock.h"
#include "view/pan_steps.h"

namespace machine {
namespace {

using Clock = std::chrono::steady_clock;

// How long idle() blocks at most when nothing changes. Input wakes it at once;
// the time-out only bounds a wait that something unforeseen left pending.
constexpr auto IDLE_TIMEOUT = std::chrono::milliseconds(20);
// wait_retrace() never waits longer than this, whatever the display does
// (a minimised window may never present).
constexpr auto RETRACE_TIMEOUT = std::chrono::milliseconds(50);
// One row unit of the driver is 1.25 shown rows, so the picture's height is
// 200 / 1.25 units.
constexpr double ROW_UNITS_PER_PICTURE = FRAME_HEIGHT / 1.25;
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

Shared& shared() {
  static Shared s;
  return s;
}

Frame the_frame;

// The program looks at the input: if it is new to it, the program may act on
// it, and the display must look at the frame again once it sleeps.
void look_at_input(Shared& s) {
  if (s.input_seen == s.input_generation) return;
  s.input_seen = s.input_generation;
  ++s.sightings;
}

void input_changed(Shared& s) {
  ++s.input_generation;
  wakeup::notify();
}

// The adapter's colours right after the mode set: the sixteen text colours,
// a grey ramp, then black. The program replaces them all at once.
ShownPalette default_palette() {
  static constexpr std::uint8_t TEXT_COLOURS[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  ShownPalette p{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = intensity_8bit(TEXT_COLOURS[i][c]);
  for (int i = 16; i < 32; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = intensity_8bit(static_cast<std::uint8_t>((i - 16) * 63 / 15));
  return p;
}

// Gives the pointer the motion held, unless the program has not yet taken
// what it was given last. True when the pointer moved.
bool release_motion(Pointer& p) {
  if (p.moved_unread) return false;
  const int width = p.viewport_width > 0 ? p.viewport_width : START_VIEWPORT_WIDTH;
  const int height = p.viewport_height > 0 ? p.viewport_height : START_VIEWPORT_HEIGHT;
  const int columns = release_axis(p.held_columns, width / 160.0, p.column, FRAME_WIDTH - 1 - p.column, pan_columns,
                                   static_cast<std::int16_t>(width));
  // A row unit counts upward in the program: the driver's row grows downward.
  double held_up = -p.held_rows;
  const int up = release_axis(held_up, height / 80.0, FRAME_HEIGHT - 1 - p.row, p.row, pan_rows,
                              static_cast<std::int16_t>(height));
  p.held_rows = -held_up;
  if (columns == 0 && up == 0) return false;
  p.column = static_cast<std::int16_t>(p.column + columns);
  p.row = static_cast<std::int16_t>(p.row - up);
  p.moved_unread = true;
  return true;
}

}  // namespace

ModeRequest wait_for_mode_change(bool window_open) {
  Shared& s = shared();
  std::unique_lock guard(s.lock);
  wakeup::wait(guard, [&] { return s.program_finished || s.graphics_wanted != window_open; });
  return ModeRequest{s.graphics_wanted, s.program_finished, s.exit_status};
}

ModeRequest mode_request() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  return ModeRequest{s.graphics_wanted, s.program_finished, s.exit_status};
}

void report_window(bool open) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.window_open = open;
  if (!open) s.retrace_done = s.retrace_wanted;  // nothing left to wait for
  wakeup::notify();
}

void report_program_finished(int status) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.program_finished = true;
  s.exit_status = status;
  wakeup::notify();
}

Frame& frame() { return the_frame; }

ShownPalette shown_palette(std::uint64_t* generation) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (generation) *generation = s.palette_generation;
  return s.palette;
}

ProgramActivity program_activity() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  return ProgramActivity{s.waiting, s.sightings, s.input_generation != s.input_seen, s.retrace_wanted};
}

PictureTime picture_time() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  return s.work_clock.last();
}

void report_retrace(std::uint64_t request) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (request > s.retrace_done) {
    s.retrace_done = request;
    wakeup::notify();
  }
}

void mouse_motion(double dx_pixels, double dy_pixels, double picture_width, double picture_height) {
  if (picture_width <= 0 || picture_height <= 0) return;
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  Pointer& p = s.pointer;
  p.held_columns += dx_pixels * FRAME_WIDTH / picture_width;
  p.held_rows += dy_pixels * ROW_UNITS_PER_PICTURE / picture_height;
  // Pushing past an edge of the driver's range is lost, as with a real pointer.
  p.held_columns = std::clamp(p.held_columns, -double(p.column), double(FRAME_WIDTH - 1 - p.column));
  p.held_rows = std::clamp(p.held_rows, -double(p.row), double(FRAME_HEIGHT - 1 - p.row));
  if (release_motion(p)) input_changed(s);
}

void mouse_buttons(std::int16_t buttons) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (s.buttons == buttons) return;
  s.buttons = buttons;
  input_changed(s);
}

std::int16_t mouse_button_word() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  return s.buttons;
}

Notes take_notes() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  Notes taken = std::move(s.notes);
  s.notes = Notes{};
  return taken;
}

namespace {

void post_view(const ViewNote& note) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.notes.view = note;
  s.work_clock.picture_shown(Clock::now());
  s.pointer.viewport_width = static_cast<std::int16_t>(std::clamp(note.viewport_width, 0, int{FRAME_WIDTH}));
  s.pointer.viewport_height = static_cast<std::int16_t>(std::clamp(note.viewport_height, 0, int{FRAME_HEIGHT}));
}

void keep_save_note(Shared& s, const SaveNote& note) {
  // A program that saves over and over while nobody looks keeps only the latest few.
  if (s.notes.saves.size() >= 16) s.notes.saves.erase(s.notes.saves.begin());
  s.notes.saves.push_back(note);
}

void post_save(const SaveNote& note) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  keep_save_note(s, note);
}

void post_save_wait(const SaveWait& wait) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.save_wait = wait;
  // Its end needs no note: the save's outcome follows at once.
  if (wait.waiting) keep_save_note(s, SaveNote{false, wait.message, true});
}

const WindowListener LISTENER{post_view, post_save, post_save_wait};

}  // namespace

const WindowListener& program_listener() { return LISTENER; }

void end_process_on_close() {
  Shared& s = shared();
  // Held to the end: a save that has just won its lock waits here to say so,
  // and so never writes.
  s.lock.lock();
  std::fflush(stdout);
  if (s.save_wait.waiting) std::fprintf(stderr, "zoomreel: %s\n", s.save_wait.unsaved.c_str());
  std::fflush(stderr);
  _exit(0);
}

bool push_keystroke(Keystroke key) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (static_cast<int>(s.type_ahead.size()) >= TYPE_AHEAD_KEYS) return false;
  s.type_ahead.push_back(key);
  input_changed(s);
  return true;
}

void set_shift_flags(std::uint8_t flags) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  if (s.shift == flags) return;
  s.shift = flags;
  input_changed(s);
}

void reset() {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  static_cast<Machine&>(s) = Machine{};
  frame_fill(the_frame, 0);
}

void reset_for_test() { reset(); }

}  // namespace machine

// --- the program's side: the platform interface -----------------------------------

namespace platform {

using machine::shared;

Frame& display_frame() { return machine::the_frame; }

void set_video_mode(std::uint8_t mode) {
  machine::Shared& s = shared();
  const bool graphics = mode == 0x13;
  if (graphics) frame_fill(machine::the_frame, 0);
  std::unique_lock guard(s.lock);
  if (graphics) {
    s.palette = machine::default_palette();
    ++s.palette_generation;
  }
  s.graphics_wanted = graphics;
  machine::wakeup::notify();
  // The window opens (or closes) on the main thread; the program goes on once
  // it has. If it cannot open, the main thread ends the process.
  s.work_clock.display_wait_began(machine::Clock::now());
  machine::wakeup::wait(guard, [&] { return s.window_open == graphics; });
  s.work_clock.display_wait_ended(machine::Clock::now());
}

void load_palette(const std::uint8_t (&table)[768]) {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  for (int i = 0; i < 768; ++i) s.palette[i] = intensity_8bit(table[i]);
  ++s.palette_generation;
  machine::wakeup::notify();
}

void wait_retrace() {
  machine::Shared& s = shared();
  std::unique_lock guard(s.lock);
  if (!s.window_open) return;
  const std::uint64_t request = ++s.retrace_wanted;
  s.work_clock.display_wait_began(machine::Clock::now());
  machine::wakeup::wait_for(guard, machine::RETRACE_TIMEOUT, [&] { return s.retrace_done >= request; });
  s.work_clock.display_wait_ended(machine::Clock::now());
}

std::int16_t mouse_reset() {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  const machine::Pointer before = s.pointer;
  s.pointer = machine::Pointer{};
  s.pointer.viewport_width = before.viewport_width;  // the window's knowledge, not the driver's
  s.pointer.viewport_height = before.viewport_height;
  return -1;
}

MouseReading mouse_read() {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  machine::look_at_input(s);
  return MouseReading{s.buttons, s.pointer.column, s.pointer.row};
}

void mouse_set_position(std::int16_t column, std::int16_t row) {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  machine::Pointer& p = s.pointer;
  p.column = std::clamp<std::int16_t>(column, 0, FRAME_WIDTH - 1);
  p.row = std::clamp<std::int16_t>(row, 0, FRAME_HEIGHT - 1);
  // The program has taken the motion: give it what the hand has moved since.
  p.moved_unread = false;
  if (machine::release_motion(p)) machine::input_changed(s);
}

bool key_waiting() {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  machine::look_at_input(s);
  return s.scan_pending || !s.type_ahead.empty();
}

std::uint8_t read_key() {
  machine::Shared& s = shared();
  std::unique_lock guard(s.lock);
  if (s.scan_pending) {
    s.scan_pending = false;
    return s.pending_scan;
  }
  if (s.type_ahead.empty()) {
    s.waiting = true;
    s.work_clock.slept(machine::Clock::now());
    machine::wakeup::wait(guard, [&] { return !s.type_ahead.empty(); });
    s.work_clock.woke(machine::Clock::now());
    s.waiting = false;
  }
  const machine::Keystroke key = s.type_ahead.front();
  s.type_ahead.pop_front();
  machine::look_at_input(s);
  if (key.character != 0) return key.character;
  s.scan_pending = true;
  s.pending_scan = key.scan;
  return 0;
}

std::uint8_t shift_flags() {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  machine::look_at_input(s);
  return s.shift;
}

void idle() {
  machine::Shared& s = shared();
  std::unique_lock guard(s.lock);
  if (s.input_generation != s.input_seen) return;  // something changed since the last look
  s.waiting = true;
  s.work_clock.slept(machine::Clock::now());
  machine::wakeup::wait_for(guard, machine::IDLE_TIMEOUT, [&] { return s.input_generation != s.input_seen; });
  s.work_clock.woke(machine::Clock::now());
  s.waiting = false;
}

}  // namespace platform
