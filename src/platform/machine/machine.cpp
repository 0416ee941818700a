/*
 * Links the window's side to the running program through one Shared state, whose lock guards the
 * fields used here. The window reports its opening, retraces and input, and reads requests,
 * palette and activity as copies. The program's side posts views and file messages through the
 * listener, and they wait as notes until take_notes collects them. Changes that a waiting thread
 * may depend on are followed by wakeup::notify or input_changed.
 */
#include "platform/machine/machine.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/machine/machine_state.h"
#include "platform/machine/machine_wait.h"

namespace machine {
namespace {

// One row unit of the driver is 1.25 shown rows, so the picture's height is
// 200 / 1.25 units.
constexpr double ROW_UNITS_PER_PICTURE = FRAME_HEIGHT / 1.25;

}  // namespace

// The caller passes the window's present state, so a request that already differs is answered
// without waiting. The three values are copied under the same lock and therefore belong together.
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
  // Flag and status change under one lock, so whoever sees the program finished also sees its
  // status.
  s.program_finished = true;
  s.exit_status = status;
  wakeup::notify();
}

// Hands out the live frame by reference and takes no lock, unlike the palette, which is copied.
Frame& frame() { return the_frame; }

// The generation is read under the same lock as the palette, so the number fits the copy returned.
// A null pointer leaves it out.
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
  // The count only moves forward, so a late or repeated report changes nothing and wakes nobody.
  if (request > s.retrace_done) {
    s.retrace_done = request;
    wakeup::notify();
  }
}

// Converts window pixels to the driver's units: 60 pixels down in a picture 600 high are 60 * 160
// / 600 = 16 rows. Sums are kept as doubles, so movements smaller than a unit add up over calls.
void mouse_motion(double dx_pixels, double dy_pixels, double picture_width, double picture_height) {
  if (picture_width <= 0 || picture_height <= 0) return;
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  Pointer& p = s.pointer;
  p.held_columns += dx_pixels * FRAME_WIDTH / picture_width;
  p.held_rows += dy_pixels * ROW_UNITS_PER_PICTURE / picture_height;
  // Pushing past an edge of the driver's range is lost, as with a real pointer.
  p.held_columns = std::clamp(p.held_columns, -double(p.column), double(FRAME_WIDTH - 1 - p.column));
  // The limits are relative to the current position: at row 190 of 200, the held motion stays
  // within -190 and 9.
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
  // A moved-from object has no dependable contents, so the notes are set afresh; each note is
  // handed out once.
  s.notes = Notes{};
  return taken;
}

namespace {

void post_view(const ViewNote& note) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.notes.view = note;
  s.work_clock.picture_shown(Clock::now());
  // Clamped before the cast, so a large size cannot wrap in 16 bits.
  s.pointer.viewport_width = static_cast<std::int16_t>(std::clamp(note.viewport_width, 0, int{FRAME_WIDTH}));
  s.pointer.viewport_height = static_cast<std::int16_t>(std::clamp(note.viewport_height, 0, int{FRAME_HEIGHT}));
}

// The caller must already hold the lock, which is why post_save_wait calls this and not
// post_file_note.
void keep_file_note(Shared& s, const FileNote& note) {
  // A program that saves over and over while nobody looks keeps only the latest few.
  if (s.notes.files.size() >= 16) s.notes.files.erase(s.notes.files.begin());
  s.notes.files.push_back(note);
}

void post_file_note(const FileNote& note) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  keep_file_note(s, note);
}

void post_save_wait(const SaveWait& wait) {
  Shared& s = shared();
  std::lock_guard guard(s.lock);
  s.save_wait = wait;
  // Its end needs no note: the save's outcome follows at once.
  if (wait.waiting) keep_file_note(s, FileNote{false, wait.message, true});
}

const WindowListener LISTENER{post_view, post_file_note, post_save_wait};

}  // namespace

const WindowListener& program_listener() { return LISTENER; }

// Never unlocks and never returns. _exit skips the flushing of stdio buffers, so both streams are
// flushed by hand first.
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
  // A full buffer refuses the new key and keeps the old ones; no input change is signalled.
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
  // Assigns only the Machine part, so members that Shared itself adds keep their values.
  static_cast<Machine&>(s) = Machine{};
  frame_fill(the_frame, 0);
}

void reset_for_test() { reset(); }

}  // namespace machine
