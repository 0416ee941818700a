// The program's side of the machine: the platform interface of
// device/platform.h over the machine's state.
#include <algorithm>

#include "device/platform.h"
#include "platform/machine/machine_state.h"
#include "platform/machine/machine_wait.h"

namespace {

// How long idle() blocks at most when nothing changes. Input wakes it at once;
// the time-out only bounds a wait that something unforeseen left pending.
constexpr auto IDLE_TIMEOUT = std::chrono::milliseconds(20);
// wait_retrace() never waits longer than this, whatever the display does
// (a minimised window may never present).
constexpr auto RETRACE_TIMEOUT = std::chrono::milliseconds(50);

}  // namespace

// The state itself is defined beside the program's calls, so that whatever
// links the window's side (which uses it) has these calls too: the explorer,
// which makes them, comes after this library on the link line.
namespace machine {

Shared& shared() {
  static Shared s;
  return s;
}

Frame the_frame;

}  // namespace machine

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

void load_palette(const std::uint8_t (&table)[VGA_PALETTE_BYTES]) {
  machine::Shared& s = shared();
  std::lock_guard guard(s.lock);
  for (int i = 0; i < VGA_PALETTE_BYTES; ++i) s.palette[i] = intensity_8bit(table[i]);
  ++s.palette_generation;
  machine::wakeup::notify();
}

void wait_retrace() {
  machine::Shared& s = shared();
  std::unique_lock guard(s.lock);
  if (!s.window_open) return;
  const std::uint64_t request = ++s.retrace_wanted;
  s.work_clock.display_wait_began(machine::Clock::now());
  machine::wakeup::wait_for(guard, RETRACE_TIMEOUT, [&] { return s.retrace_done >= request; });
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
  machine::wakeup::wait_for(guard, IDLE_TIMEOUT, [&] { return s.input_generation != s.input_seen; });
  s.work_clock.woke(machine::Clock::now());
  s.waiting = false;
}

}  // namespace platform
