// The scripted platform: a deterministic stand-in for the machine. A test sets
// the mouse, the keys and the shift flags, runs program code, and reads back
// what the program did to the display and the devices.
//
// Whole-program tests hand it a script: a list of steps, each of which changes
// what the user is doing (moves the mouse, presses or releases buttons, types
// keys, holds modifiers) and then says how long the user keeps it up. Time
// passes only where the program waits:
//   - idle(): the program has found nothing to do and waits for the user, so
//     the user's next step arrives (whatever the current step was holding);
//   - wait_retrace(): one refresh of the display has passed;
//   - key_waiting(): one poll of the keyboard; a program that polls on
//     without showing anything (a drag held still) lets a frame pass every
//     16 polls.
// A step that holds for neither frames nor polls lasts until the program is
// idle. When the last step is over the user presses Escape, again at every
// later idle while the program keeps running, so that every script ends. A
// program that polls on and on without the script moving (it never becomes
// idle while a step waits for that, or it ignores Escape) ends the test
// process with a message instead of hanging it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "device/platform.h"

namespace scripted {

// One thing the user does, then how long it lasts.
struct Step {
  std::optional<std::int16_t> buttons = std::nullopt;  // the button word from now on (1 left, 2 right, 4 middle)
  int columns = 0;                                     // pointer motion in driver units: + is to the right
  int rows = 0;                                        // + is down the screen (the driver's rows grow downward)
  std::optional<std::uint8_t> shift = std::nullopt;    // the shift-flag byte from now on
  std::vector<std::uint8_t> keys = {};                 // codes typed, queued as the console delivers them
  int frames = 0;                                      // lasts this many retraces (or until the program is idle)
  int polls = 0;                                       // or this many keyboard polls (or until the program is idle)
};

// What the program asked of the platform, in order: the one record of every
// call, reads included.
enum class CallKind {
  MOUSE_RESET,
  MODE_SET,        // a: the mode
  PALETTE_LOADED,  // palette: the table loaded
  POSITION_SET,    // a: column, b: row, in driver units
  RETRACE,         // shown: the frame, with keep_retrace_frames
  IDLE,
  KEY_POLL,    // a: 1 when a key was waiting
  KEY_READ,    // a: the code
  MOUSE_READ,  // a: the buttons served
};
inline constexpr int CALL_KINDS = 9;
struct Call {
  CallKind kind;
  int a = 0;
  int b = 0;
  std::shared_ptr<const std::array<std::uint8_t, VGA_PALETTE_BYTES>> palette = nullptr;  // 6-bit intensities
  std::shared_ptr<const std::array<std::uint8_t, FRAME_SIZE>> shown = nullptr;
  // Kind and numbers; a palette load compares equal to any other, and so
  // does a retrace whatever it showed.
  bool operator==(const Call& other) const { return kind == other.kind && a == other.a && b == other.b; }
};
// For test messages: "mode 19", "position 160,100", "key 27" ...
void PrintTo(const Call& call, std::ostream* out);

// The moments at which an observer is called: every poll of the keyboard
// (no strip render is under way then), every retrace, every idle.
enum class Moment { KEY_POLL, RETRACE, IDLE };

struct Machine {
  Frame frame;
  std::int16_t buttons = 0;
  std::int16_t column = platform::MOUSE_RESET_COLUMN;  // the driver's position
  std::int16_t row = platform::MOUSE_RESET_ROW;
  std::deque<std::uint8_t> keys;  // type-ahead
  std::uint8_t shift = 0;

  // Every call, in order (see calls_of and count_of for one kind).
  std::vector<Call> calls;
  // How many calls of each kind forget_calls has dropped from the record.
  std::array<long, CALL_KINDS> forgotten{};
  // With keep_retrace_frames, each retrace keeps a copy of the frame it showed.
  bool keep_retrace_frames = false;
  // With echo_calls, each mode set, palette load and mouse reset is also
  // written to standard error as it happens ("mode 19", "palette",
  // "mouse reset"), so that a test of a process that ends abruptly can see
  // how far it got.
  bool echo_calls = false;

  // Called at every Moment, before the script reacts to it; checks that run
  // while the program runs (invariants of a whole session) live here.
  std::function<void(Moment)> observer;
  // Called at every reading of the mouse before it is served, with the number
  // of readings before this one: a test changes the buttons or the position
  // here, after a given number of readings or at a point of a render it sees
  // in the frame (no other call happens during a render).
  std::function<void(long reading)> before_mouse_read;

  // The script and where it stands.
  std::vector<Step> script;
  bool script_loaded = false;
  std::size_t next_step = 0;  // the step that comes next
  bool holding = false;       // a step is under way and lasts on
  int frames_left = 0;
  int polls_left = 0;
  bool until_idle = false;
  bool script_over = false;
  int escapes_sent = 0;
  long polls_without_progress = 0;
  long polls_since_frame = 0;
};

// The one machine the platform functions act on.
Machine& machine();

// A fresh machine: frame 0, mouse at the driver's reset position, no keys, no
// script, nothing recorded.
void reset();

// Queues key codes as the console would deliver them.
void type_keys(std::initializer_list<std::uint8_t> codes);

// Loads a script. Its first step comes when the program first waits for the
// user (its first idle); an empty script just ends with Escape there.
void play(std::vector<Step> script);

// The recorded calls of one kind.
std::vector<Call> calls_of(CallKind kind);
// How many calls of one kind were made, forgotten ones included.
long count_of(CallKind kind);
// The frames shown at the retraces kept with keep_retrace_frames, in order.
std::vector<std::array<std::uint8_t, FRAME_SIZE>> frames_shown();
// The modes set, in order.
std::vector<std::uint8_t> modes_set();
// The record without the reads (key polls and mouse readings): what the
// program did to the devices.
std::vector<Call> device_calls();
// Drops the record, keeping only how many calls of each kind it held (for
// runs of millions of turns).
void forget_calls();

}  // namespace scripted
