// The process in a web page. As on the desktop, the program runs on a thread
// of its own (a Web Worker sharing the module's memory), where it may block at
// the retrace and in its waits for input; the page's own thread never blocks.
// Built for one thread (no ZOOMREEL_WEB_THREADS, for a page that is not
// cross-origin isolated) the program runs on the page's thread instead, in
// web_run, and gives it back to the browser wherever it would block
// (page_wait.cpp).
// It plays the machine: page.js calls the functions below from its animation
// frames and its input events, and they reach the program through the shared
// machine state of platform/machine/machine.h, which calls no SDL.
#include <emscripten/emscripten.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>

#include "arith/faults.h"
#include "arith/portable.h"
#include "explore/keyframe.h"
#include "formats/parameter_file.h"
#include "kernel/iteration_limit.h"
#include "platform/machine/bios_keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/status_line.h"
#if ZOOMREEL_ONE_THREAD
#include "kernel/worker_pool.h"
#include "platform/web/page_wait.h"
#endif
#include "shell/help_text.h"
#include "shell/program.h"
#include "view/view_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// The picture as the canvas takes it: red, green, blue, alpha per pixel.
std::array<std::uint8_t, FRAME_SIZE * 4> page_pixels{};
std::array<std::uint8_t, FRAME_SIZE> shown_indices{};
std::uint64_t shown_palette = ~std::uint64_t{0};
machine::ShownPalette shown_colours{};
bool window_open = false;

status_line::TitleState title_state;
std::string title_text = "ZoomReel";
std::string view_text;
std::string screenshot_name;
int saves_noted = 0;

// Where the page writes the text web_key_down, web_text, web_file_refusal
// and web_write_view_entry read, as UTF-8 ending in a zero byte (the page's
// thread writes and reads it, the program's never). Room for a view's seven
// numbers of up to 24 characters each.
constexpr std::size_t PAGE_TEXT_BYTES = 256;
char page_text[PAGE_TEXT_BYTES];

// The keyboard as the page last reported it, and Insert's toggle.
bios_keys::ShiftState shift_state;

void report_shift_flags() { machine::set_shift_flags(bios_keys::shift_flag_byte(shift_state)); }

// The command line the page passes, kept for the program's lifetime.
constexpr std::size_t MOST_ARGUMENTS = 8;
std::array<std::string, MOST_ARGUMENTS> argument_text;
std::array<char*, MOST_ARGUMENTS + 1> argument_pointers{};
int argument_count = 0;

void run_program() {
  enable_arithmetic_traps();
  const int status = zoomreel_main(argument_count, argument_pointers.data());
  std::fflush(stdout);
  std::fflush(stderr);
  machine::report_program_finished(status);
}

}  // namespace

extern "C" {

// Starts the program on its thread with the arguments after its name, one a
// line, as the desktop's command line gives them ("--open", a file, a
// number; or the view's five numbers). Returns 0, or 1 when there are more
// arguments than any command line of the program takes (nothing started).
// Built for one thread, it only takes the arguments: web_run runs the program.
EMSCRIPTEN_KEEPALIVE int web_start(const char* arguments) {
  std::size_t count = 0;
  argument_text[count++] = "zoomreel";
  for (const char* at = arguments; at && *at;) {
    const char* end = std::strchr(at, '\n');
    const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    if (count == MOST_ARGUMENTS) return 1;
    argument_text[count++].assign(at, length);
    at = end ? end + 1 : at + length;
  }
  for (std::size_t i = 0; i < count; ++i) argument_pointers[i] = argument_text[i].data();
  argument_pointers[count] = nullptr;
  argument_count = static_cast<int>(count);
  listen_to_program(&machine::program_listener());
  status_line::show_hint(title_state, Clock::now());
#if !ZOOMREEL_ONE_THREAD
  std::thread(run_program).detach();
#endif
  return 0;
}

// Makes the machine as it was before the first start, once the program has
// ended, so that web_start (and web_run) can start it again.
EMSCRIPTEN_KEEPALIVE void web_restart() {
  if (!machine::mode_request().program_finished) return;
  machine::reset();
  window_open = false;
  shown_indices = {};
  shown_palette = ~std::uint64_t{0};
  shown_colours = {};
  title_state = status_line::TitleState{};
}

#if ZOOMREEL_ONE_THREAD
// Runs the program on the page's thread, after web_start, until it ends. The
// page calls it asynchronously (ccall's async): it returns to the page each
// time the program waits, and its promise settles when the program has ended.
EMSCRIPTEN_KEEPALIVE void web_run() {
  set_batch_pause(page_pause);
  run_program();
}
#endif

// What web_state says: the text mode, the graphics mode, or the program has ended.
enum PageState { STATE_TEXT = 0, STATE_GRAPHICS = 1, STATE_ENDED = 2 };

EMSCRIPTEN_KEEPALIVE int web_state() {
  const machine::ModeRequest request = machine::mode_request();
  if (request.program_finished) return STATE_ENDED;
  return request.graphics ? STATE_GRAPHICS : STATE_TEXT;
}

// The sizes and codes the page works with, so that it spells none of them
// itself: the frame's width and height, the bytes of the colour registers
// (red, green, blue each), the height of the 4:3 screen the frame is shown
// on at the frame's width, and web_state's three answers.
EMSCRIPTEN_KEEPALIVE const std::int32_t* web_constants() {
  static const std::int32_t constants[] = {
      FRAME_WIDTH,         FRAME_HEIGHT, static_cast<std::int32_t>(std::tuple_size_v<machine::ShownPalette>),
      FRAME_WIDTH * 3 / 4, STATE_TEXT,   STATE_GRAPHICS,
      STATE_ENDED};
  return constants;
}

EMSCRIPTEN_KEEPALIVE int web_exit_status() { return machine::mode_request().exit_status; }

// One refresh, called at each animation frame: opens or closes the "window"
// as the program asks, copies the frame through the colour registers into the
// page's pixels and tells a program waiting at the retrace that it was shown.
// Returns 1 when the pixels changed since the last call.
EMSCRIPTEN_KEEPALIVE int web_scan() {
  const machine::ModeRequest request = machine::mode_request();
  if (request.graphics != window_open && !request.program_finished) {
    window_open = request.graphics;
    machine::report_window(window_open);
  }
  const machine::ProgramActivity activity = machine::program_activity();
  const auto indices = frame_snapshot(machine::frame());
  std::uint64_t generation = 0;
  const machine::ShownPalette palette = machine::shown_palette(&generation);
  const bool changed = generation != shown_palette || indices != shown_indices;
  if (changed) {
    for (long i = 0; i < FRAME_SIZE; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      const std::size_t colour = indices[at] * 3u;
      page_pixels[at * 4 + 0] = palette[colour + 0];
      page_pixels[at * 4 + 1] = palette[colour + 1];
      page_pixels[at * 4 + 2] = palette[colour + 2];
      page_pixels[at * 4 + 3] = 255;
    }
    shown_indices = indices;
    shown_colours = palette;
    shown_palette = generation;
  }
  machine::report_retrace(activity.retrace_wanted);
#if ZOOMREEL_ONE_THREAD
  page_frame_shown();
#endif
  return changed ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_pixels() { return page_pixels.data(); }
// The colour indices of the picture last scanned, for tests and screenshots.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_indices() { return shown_indices.data(); }

// The colour registers of that picture as shown, red, green, blue, 8 bits each.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_palette() { return shown_colours.data(); }

// F12 (scaled 0) and Shift+F12 (1): the picture last scanned, what the
// canvas shows, written as the desktop writes its screenshots into the
// program's folder, under the first free name; the status line says what
// became of it. Returns the file's name, or "" when none was written.
EMSCRIPTEN_KEEPALIVE const char* web_screenshot(int scaled) {
  const screenshot::Result result = screenshot::write_screenshot(
      ".", shown_indices, shown_colours, scaled ? screenshot::Shape::SCREEN : screenshot::Shape::FRAME);
  status_line::message(title_state, screenshot::report(result), Clock::now());
  screenshot_name = result.written ? result.path.substr(result.path.rfind('/') + 1) : std::string();
  return screenshot_name.c_str();
}

// 1 while the program sleeps in a wait for input that has nothing new to see:
// the picture is finished.
EMSCRIPTEN_KEEPALIVE int web_program_waiting() {
  const machine::ProgramActivity activity = machine::program_activity();
  return activity.waiting && !activity.input_unseen ? 1 : 0;
}

// How long the program took over its last picture (platform/machine/work_clock.h),
// for the page's speed figures: the pictures timed so far, then the last
// one's time at work and its time awake, in milliseconds.
EMSCRIPTEN_KEEPALIVE const double* web_picture_time() {
  static double figures[3];
  const PictureTime last = machine::picture_time();
  figures[0] = static_cast<double>(last.pictures);
  figures[1] = last.working_seconds * 1e3;
  figures[2] = last.awake_seconds * 1e3;
  return figures;
}

// The status line: what the desktop window's title shows.
EMSCRIPTEN_KEEPALIVE const char* web_title() {
  const machine::Notes notes = machine::take_notes();
  const Clock::time_point now = Clock::now();
  if (notes.view) status_line::view_shown(title_state, *notes.view, now);
  for (const FileNote& note : notes.files) status_line::message(title_state, note, now);
  for (const FileNote& note : notes.files) saves_noted += note.waiting ? 0 : 1;
  status_line::expire(title_state, now);
  title_text = status_line::title(title_state);
  return title_text.c_str();
}

// How many saves (and opened entries) the program has noted so far: the page
// writes its folder back to the browser's storage when this changes.
EMSCRIPTEN_KEEPALIVE int web_saves_noted() { return saves_noted; }

// The view's lines above the key table, as the window's help shows them.
EMSCRIPTEN_KEEPALIVE const char* web_view_lines() {
  view_text = title_state.view ? status_line::view_lines(*title_state.view, 74) : std::string();
  return view_text.c_str();
}

// The view last shown, for the page's address: "<cx>/<cy>/<hw>/<hh>/<limit>",
// then "/<re>/<im>" where there is a perturbation, each number the shortest
// decimal that reads back as exactly that double (as an entry's view= field
// writes them). "" before the first view.
EMSCRIPTEN_KEEPALIVE const char* web_view_address() {
  static std::string address;
  address.clear();
  if (!title_state.view) return "";
  const ViewNote& v = *title_state.view;
  address = shortest_decimal(v.center_x) + "/" + shortest_decimal(v.center_y) + "/" + shortest_decimal(v.half_width) +
            "/" + shortest_decimal(v.half_height) + "/" + std::to_string(v.iteration_limit);
  if (v.param_re != 0.0 || v.param_im != 0.0) {
    address += "/" + shortest_decimal(v.param_re) + "/" + shortest_decimal(v.param_im);
  }
  return address.c_str();
}

// Writes the view an address names (as web_view_address gives it, in the
// text buffer) as the one entry of the parameter file at path, which the
// program then opens (--open path 1): the picture "d" and --open give for
// that view. 0 when written, 1 when the address names no view.
EMSCRIPTEN_KEEPALIVE int web_write_view_entry(const char* path) {
  page_text[PAGE_TEXT_BYTES - 1] = '\0';
  std::array<double, 7> values{};
  int count = 0;
  for (const char* at = page_text; *at != '\0' && count < 7;) {
    char* end = nullptr;
    values[static_cast<std::size_t>(count++)] = std::strtod(at, &end);
    if (end == at || (*end != '/' && *end != '\0')) return 1;
    at = *end == '/' ? end + 1 : end;
  }
  if (count != 5 && count != 7) return 1;
  for (double value : values) {
    if (!std::isfinite(value)) return 1;
  }
  const double limit = values[4];
  if (values[2] == 0.0 || values[3] == 0.0 || limit < 1 || limit > MOST_LIMIT_COUNT || limit != std::floor(limit))
    return 1;
  ViewState view{};
  view.center_x = values[0];
  view.center_y = values[1];
  view.half_width = values[2];
  view.half_height = values[3];
  view.max_iter = limit;
  view.param_re = values[5];
  view.param_im = values[6];
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return 1;
  const std::string entry = keyframe_entry_of(view, 1, true);
  const bool written = std::fwrite(entry.data(), 1, entry.size(), file) == entry.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* web_help() { return MOUSE_AND_KEY_TABLE; }

EMSCRIPTEN_KEEPALIVE char* web_text_buffer() { return page_text; }
EMSCRIPTEN_KEEPALIVE int web_text_buffer_size() { return static_cast<int>(PAGE_TEXT_BYTES); }

// Input. A key press, by the browser's name of the key (KeyboardEvent.code,
// in the text buffer), the letter the layout puts on it ('a' to 'z', else 0), and the modifiers
// held; the keystroke it gives goes to the type-ahead buffer. Says what
// became of it: "program" (a keystroke, or Insert's toggle), "modifier" (a
// modifier key alone), a window key ("fullscreen", "screenshot",
// "screenshot-scaled", "release-mouse", "help"), or "" for a key the
// keyboard BIOS gives nothing for at the press (a character key: its code
// comes with web_text).
EMSCRIPTEN_KEEPALIVE const char* web_key_down(int letter, int shift, int ctrl, int alt, int num_lock, int repeat) {
  page_text[PAGE_TEXT_BYTES - 1] = '\0';
  const bios_keys::Key key = bios_keys::key_from_dom_code(page_text);
  if (bios_keys::is_modifier_key(key)) return "modifier";
  if (key == bios_keys::Key::INSERT && !repeat) {
    shift_state.insert = !shift_state.insert;
    report_shift_flags();
  }
  const bios_keys::KeyDown down =
      bios_keys::translate_key_down(key, letter >= 'a' && letter <= 'z' ? static_cast<char>(letter) : 0,
                                    bios_keys::Modifiers{shift != 0, ctrl != 0, alt != 0, num_lock != 0});
  switch (down.window_key) {
    case bios_keys::WindowKey::TOGGLE_FULLSCREEN:
      return "fullscreen";
    case bios_keys::WindowKey::SCREENSHOT:
      return "screenshot";
    case bios_keys::WindowKey::SCREENSHOT_SCALED:
      return "screenshot-scaled";
    case bios_keys::WindowKey::RELEASE_MOUSE:
      return "release-mouse";
    case bios_keys::WindowKey::HELP:
      return "help";
    case bios_keys::WindowKey::NONE:
      break;
  }
  if (down.keystroke) {
    machine::push_keystroke(*down.keystroke);
    return "program";
  }
  return key == bios_keys::Key::INSERT ? "program" : "";
}

// Why a parameter file of this many bytes, named as the text buffer holds,
// is not read at all (as the desktop refuses it), or "" when it may be.
EMSCRIPTEN_KEEPALIVE const char* web_file_refusal(double bytes) {
  static std::string refusal;
  page_text[PAGE_TEXT_BYTES - 1] = '\0';
  refusal = bytes > static_cast<double>(MAX_PARAMETER_FILE_BYTES) ? parameter_file_too_large(page_text) : std::string();
  return refusal.c_str();
}

// Typed text (in the text buffer) for the type-ahead buffer: ASCII, and
// code page 437's characters as their codes there. Returns how many codes
// it gave.
EMSCRIPTEN_KEEPALIVE int web_text() {
  page_text[PAGE_TEXT_BYTES - 1] = '\0';
  int given = 0;
  for (std::uint8_t code : bios_keys::translate_text(page_text)) {
    if (machine::push_keystroke(machine::Keystroke{code, 0})) ++given;
  }
  return given;
}

// The modifiers and locks held, each 0 or 1 (Insert's toggle is kept here).
EMSCRIPTEN_KEEPALIVE void web_shift_state(int right_shift, int left_shift, int ctrl, int alt, int scroll_lock,
                                          int num_lock, int caps_lock) {
  shift_state.right_shift = right_shift != 0;
  shift_state.left_shift = left_shift != 0;
  shift_state.ctrl = ctrl != 0;
  shift_state.alt = alt != 0;
  shift_state.scroll_lock = scroll_lock != 0;
  shift_state.num_lock = num_lock != 0;
  shift_state.caps_lock = caps_lock != 0;
  report_shift_flags();
}
// Relative motion in CSS pixels, with the size of the picture on the page.
EMSCRIPTEN_KEEPALIVE void web_mouse_motion(double dx, double dy, double width, double height) {
  machine::mouse_motion(dx, dy, width, height);
}
EMSCRIPTEN_KEEPALIVE void web_mouse_buttons(int buttons) { machine::mouse_buttons(static_cast<std::int16_t>(buttons)); }

}  // extern "C"

int main() {
  // The page starts the program (web_start) once it has read its address's
  // arguments; the runtime stays up after main returns.
  return 0;
}
