/*
 * Stands in for the machine beneath the program: the platform functions at the end act on one
 * shared Machine, and nearly all of them record the call they serve. Script time moves only inside
 * idle, wait_retrace and key_waiting, which pass control to on_idle, on_retrace and on_key_poll;
 * these count down the current step and apply the next. Mouse and shift reads merely serve what
 * the last step left. A test resets first and then plays a script, since reset wipes a loaded
 * script too.
 */
#include "scripted_platform.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "view/view_state.h"
#include "view/viewport.h"

namespace scripted {

namespace {

// How long a program may poll without the script moving on before the test
// is given up as hung, and how many Escapes it may ignore.
constexpr long POLLS_WITHOUT_PROGRESS_LIMIT = 2'000'000;
constexpr int ESCAPE_LIMIT = 1000;
// Once the script is over, an Escape that was swallowed (drained by a program
// that never became idle) is typed again after this many polls.
constexpr long ESCAPE_REPEAT_POLLS = 1000;

// A program that spins without showing anything (a drag held still) still
// lets time pass: this many keyboard polls without a retrace count as a frame.
constexpr long POLLS_PER_FRAME = 16;

constexpr std::uint8_t ESCAPE = 27;

[[noreturn]] void give_up(const char* why) {
  std::fprintf(stderr, "scripted platform: %s\n", why);
  std::fflush(stderr);
  std::abort();
}

void echo(const char* text) {
  if (!machine().echo_calls) return;
  // Written straight to the descriptor, with no stdio buffer between, so the text is out even if
  // the process ends abruptly right after.
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Holds only the kind and two numbers; load_palette and wait_retrace append their own Call because
// theirs also carry a copy of the data.
void record(CallKind kind, int a = 0, int b = 0) { machine().calls.push_back(Call{kind, a, b}); }

void send_escape() {
  Machine& m = machine();
  // Counted before the test, so 1000 Escapes go out and the 1001st gives up.
  if (++m.escapes_sent > ESCAPE_LIMIT) give_up("the program does not end on Escape");
  m.keys.push_back(ESCAPE);
}

// Applies the next step, or, when there is none, ends the script with Escape.
void begin_next_step() {
  Machine& m = machine();
  m.polls_without_progress = 0;
  if (m.next_step >= m.script.size()) {
    m.holding = false;
    if (!m.script_over) {
      m.script_over = true;
      send_escape();
    }
    return;
  }
  const Step& step = m.script[m.next_step++];
  // A step without a button word leaves the buttons as they were, so a drag can run over several
  // steps; shift works the same way.
  if (step.buttons) m.buttons = *step.buttons;
  // Motion past an edge is lost, as the clamped value is what is kept: from column 300, +50 gives
  // 319, and a later -50 gives 269.
  m.column = static_cast<std::int16_t>(std::clamp(m.column + step.columns, 0, 319));
  m.row = static_cast<std::int16_t>(std::clamp(m.row + step.rows, 0, 199));
  if (step.shift) m.shift = *step.shift;
  for (auto code : step.keys) m.keys.push_back(code);
  m.holding = true;
  // With both frames and polls given, whichever count reaches zero first ends the step.
  m.frames_left = step.frames;
  m.polls_left = step.polls;
  m.polls_since_frame = 0;
  m.until_idle = step.frames <= 0 && step.polls <= 0;
}

// The program waits for the user: whatever the user was holding, the next
// step comes now.
void on_idle() {
  Machine& m = machine();
  if (m.observer) m.observer(Moment::IDLE);
  if (!m.script_loaded) return;
  if (m.script_over) {
    m.polls_without_progress = 0;
    // Typed only into an empty queue, so Escapes don't pile up behind keys still unread.
    if (m.keys.empty()) send_escape();
    return;
  }
  begin_next_step();
}

void on_retrace() {
  Machine& m = machine();
  if (m.observer) m.observer(Moment::RETRACE);
  if (!m.script_loaded) return;
  if (m.script_over) {
    if (m.keys.empty()) send_escape();
    return;
  }
  // A real retrace restarts the poll count, so a program that does show frames is not charged
  // extra ones for its polling.
  m.polls_since_frame = 0;
  // Nothing is held before the first idle, so retraces during start-up use up no step.
  if (m.holding && m.frames_left > 0) {
    m.polls_without_progress = 0;
    if (--m.frames_left == 0) begin_next_step();
  }
}

void on_key_poll() {
  Machine& m = machine();
  if (m.observer) m.observer(Moment::KEY_POLL);
  if (!m.script_loaded) return;
  if (++m.polls_without_progress > POLLS_WITHOUT_PROGRESS_LIMIT) {
    give_up(m.script_over ? "the program keeps running after the script ended"
                          : "the program never became idle while the script waited for it");
  }
  if (m.script_over) {
    // The counter is not cleared here, so a program that leaves the Escape unread still runs into
    // the poll limit above.
    if (m.keys.empty() && m.polls_without_progress % ESCAPE_REPEAT_POLLS == 0) send_escape();
    return;
  }
  if (m.holding && m.polls_left > 0) {
    m.polls_without_progress = 0;
    if (--m.polls_left == 0) begin_next_step();
  } else if (m.holding && m.frames_left > 0 && ++m.polls_since_frame >= POLLS_PER_FRAME) {
    m.polls_since_frame = 0;
    m.polls_without_progress = 0;
    if (--m.frames_left == 0) begin_next_step();
  }
}

}  // namespace

Machine& machine() {
  static Machine the_machine;
  return the_machine;
}

void reset() {
  // Also drops the observer, the mouse hook and the recording switches, so a test sets those after
  // the reset. The Machine is assigned in place, and references to it stay valid.
  machine() = Machine{};
  clear_stored_viewport();
}

void type_keys(std::initializer_list<std::uint8_t> codes) {
  for (auto c : codes) machine().keys.push_back(c);
}

void play(std::vector<Step> script) {
  // Only the script's progress is reset; keys already queued, buttons, pointer and recorded calls
  // stay.
  Machine& m = machine();
  m.script = std::move(script);
  m.script_loaded = true;
  m.next_step = 0;
  m.holding = false;
  m.script_over = false;
  m.escapes_sent = 0;
  m.polls_without_progress = 0;
}

std::vector<Call> calls_of(CallKind kind) {
  std::vector<Call> found;
  for (const Call& call : machine().calls) {
    if (call.kind == kind) found.push_back(call);
  }
  return found;
}

long count_of(CallKind kind) {
  const Machine& m = machine();
  // Indexed by the enum's value, so CALL_KINDS must grow with CallKind.
  return m.forgotten[static_cast<std::size_t>(kind)] +
         std::count_if(m.calls.begin(), m.calls.end(), [kind](const Call& call) { return call.kind == kind; });
}

std::vector<std::array<std::uint8_t, FRAME_SIZE>> frames_shown() {
  std::vector<std::array<std::uint8_t, FRAME_SIZE>> frames;
  for (const Call& call : calls_of(CallKind::RETRACE)) {
    // Retraces made while keep_retrace_frames was off are skipped, so an index here need not be
    // the retrace's number.
    if (call.shown) frames.push_back(*call.shown);
  }
  return frames;
}

std::vector<std::uint8_t> modes_set() {
  std::vector<std::uint8_t> modes;
  for (const Call& call : calls_of(CallKind::MODE_SET)) modes.push_back(static_cast<std::uint8_t>(call.a));
  return modes;
}

std::vector<Call> device_calls() {
  std::vector<Call> found;
  for (const Call& call : machine().calls) {
    // Idles and key reads remain in the result.
    if (call.kind != CallKind::KEY_POLL && call.kind != CallKind::MOUSE_READ) found.push_back(call);
  }
  return found;
}

void forget_calls() {
  Machine& m = machine();
  // Tallied before the clear, so count_of, and the reading number passed to before_mouse_read,
  // carry on unbroken.
  for (const Call& call : m.calls) ++m.forgotten[static_cast<std::size_t>(call.kind)];
  m.calls.clear();
}

void PrintTo(const Call& call, std::ostream* out) {
  switch (call.kind) {
    case CallKind::MOUSE_RESET:
      *out << "mouse reset";
      break;
    case CallKind::MODE_SET:
      *out << "mode " << call.a;
      break;
    case CallKind::PALETTE_LOADED:
      *out << "palette";
      break;
    case CallKind::POSITION_SET:
      *out << "position " << call.a << "," << call.b;
      break;
    case CallKind::RETRACE:
      *out << "retrace";
      break;
    case CallKind::IDLE:
      *out << "idle";
      break;
    case CallKind::KEY_POLL:
      *out << "key poll" << (call.a != 0 ? " (waiting)" : "");
      break;
    case CallKind::KEY_READ:
      *out << "key " << call.a;
      break;
    case CallKind::MOUSE_READ:
      *out << "mouse read, buttons " << call.a;
      break;
  }
}

}  // namespace scripted

namespace platform {

Frame& display_frame() { return scripted::machine().frame; }

void set_video_mode(std::uint8_t mode) {
  auto& m = scripted::machine();
  scripted::record(scripted::CallKind::MODE_SET, mode);
  scripted::echo(mode == 0x13 ? "mode 19\n" : "mode 3\n");
  // Other modes leave the frame alone, so the last picture can still be read after the program
  // leaves mode 19.
  if (mode == 0x13) frame_fill(m.frame, 0);
}

void load_palette(const std::uint8_t (&table)[VGA_PALETTE_BYTES]) {
  // Each load gets its own copy, so later changes to the caller's table don't alter the record.
  auto copy = std::make_shared<std::array<std::uint8_t, VGA_PALETTE_BYTES>>();
  std::memcpy(copy->data(), table, VGA_PALETTE_BYTES);
  scripted::machine().calls.push_back(scripted::Call{scripted::CallKind::PALETTE_LOADED, 0, 0, std::move(copy)});
  scripted::echo("palette\n");
}

void wait_retrace() {
  auto& m = scripted::machine();
  scripted::Call call{scripted::CallKind::RETRACE};
  if (m.keep_retrace_frames)
    call.shown = std::make_shared<std::array<std::uint8_t, FRAME_SIZE>>(frame_snapshot(m.frame));
  // Recorded before the script reacts, so the observer already finds this retrace in the calls.
  m.calls.push_back(std::move(call));
  scripted::on_retrace();
}

std::int16_t mouse_reset() {
  auto& m = scripted::machine();
  m.column = MOUSE_RESET_COLUMN;
  m.row = MOUSE_RESET_ROW;
  scripted::record(scripted::CallKind::MOUSE_RESET);
  scripted::echo("mouse reset\n");
  return -1;
}

MouseReading mouse_read() {
  auto& m = scripted::machine();
  // The hook runs before the reading is recorded and served: the first one gets 0, and what it
  // changes shows in this very reading.
  if (m.before_mouse_read) m.before_mouse_read(scripted::count_of(scripted::CallKind::MOUSE_READ));
  scripted::record(scripted::CallKind::MOUSE_READ, m.buttons);
  return MouseReading{m.buttons, m.column, m.row};
}

void mouse_set_position(std::int16_t column, std::int16_t row) {
  auto& m = scripted::machine();
  m.column = std::clamp<std::int16_t>(column, 0, 319);
  m.row = std::clamp<std::int16_t>(row, 0, 199);
  // The record keeps the position asked for, not the clamped one: column 400 is recorded as 400
  // while the pointer stands at 319.
  scripted::record(scripted::CallKind::POSITION_SET, column, row);
}

bool key_waiting() {
  // Must come before the queue is checked, so that keys typed by a step starting on this poll are
  // reported by the same call.
  scripted::on_key_poll();
  const bool waiting = !scripted::machine().keys.empty();
  scripted::record(scripted::CallKind::KEY_POLL, waiting ? 1 : 0);
  return waiting;
}

std::uint8_t read_key() {
  auto& keys = scripted::machine().keys;
  // Such a read leaves no KEY_READ in the record.
  if (keys.empty()) return 0;  // a script that runs dry never blocks a test
  const std::uint8_t code = keys.front();
  keys.pop_front();
  scripted::record(scripted::CallKind::KEY_READ, code);
  return code;
}

std::uint8_t shift_flags() { return scripted::machine().shift; }

void idle() {
  scripted::record(scripted::CallKind::IDLE);
  scripted::on_idle();
}

}  // namespace platform
