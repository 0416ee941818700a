// The process on the real machine. The program runs on a thread of its own,
// as on a PC of its time: it polls the mouse driver and the keyboard BIOS and
// draws into display memory. The main thread plays the machine: it opens the
// window when the program sets the graphics mode, hands the desktop's events
// to the mouse and the keyboard (mouse_input, keyboard_input), and scans the
// frame out at the display's refresh while the program draws.
//
// Nothing touches SDL before the program asks for the graphics mode, so the
// usage message needs no display. This thread keeps the default floating-point
// environment; only the program's thread runs with arithmetic traps.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "arith/faults.h"
#include "platform/machine/machine.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/status_line.h"
#include "platform/sdl/keyboard_input.h"
#include "platform/sdl/mouse_input.h"
#include "platform/sdl/screen.h"
#include "shell/help_text.h"
#include "shell/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// While the program sleeps with the picture finished, the frame is still
// looked at this often, in case something changed it unannounced.
constexpr auto QUIET_SCAN = std::chrono::seconds(1);
// The title changes at most this often: a drag changes the view at every
// refresh, and the desktop need not draw every one of them.
constexpr auto TITLE_INTERVAL = std::chrono::milliseconds(100);

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// SDL's X11 driver wakes its own event wait by sending an event to the window
// over a second connection to the server. One still on its way when the
// window is destroyed comes back as a protocol error once SDL_Quit closes that
// connection, and Xlib's handler then ends the process with status 1. The
// server frees the window, the pointer grab and all else of the process when
// the process ends, so on X11 the video subsystem is left to that.
void quit_video() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) return;
  SDL_Quit();
}

[[noreturn]] void cannot_open_window(const std::string& reason) {
  std::fprintf(stderr, "zoomreel: cannot open a window: %s\n", reason.c_str());
  end_process(2);
}

// One stretch of graphics mode: the window and the devices it drives.
struct Session {
  screen::Screen screen;
  mouse_input::Mouse mouse;
  keyboard_input::Keyboard keyboard;
  bool dirty = true;  // the window must be drawn again, whatever the frame holds
  bool help_shown = false;
  status_line::TitleState title;
  std::string shown_title = "ZoomReel";
  Clock::time_point title_set_at{};
  bool title_pending = false;  // the title is behind, to be set once the interval is over
  screen::Overlay drawn;       // what the window last drew over the picture
};

// The widest line of the help's table: the view's lines above it keep to it.
constexpr std::size_t HELP_COLUMNS = 74;

// What goes over the picture: with the help, the view's lines above the
// table (the title may not be seen: full screen, or a desktop without title
// bars); in full screen, the last message for a few seconds.
screen::Overlay overlay_now(const Session& s, Clock::time_point now) {
  screen::Overlay overlay;
  if (s.help_shown) {
    overlay.help = s.title.view ? status_line::view_lines(*s.title.view, HELP_COLUMNS) + "\n\n" : std::string();
    overlay.help += MOUSE_AND_KEY_TABLE;
  }
  if (screen::is_fullscreen(s.screen)) overlay.notice = status_line::screen_notice(s.title, now);
  return overlay;
}

// Writes a screenshot into the current directory; says what became of it on
// standard error when it failed, and in the title either way.
void take_screenshot(Session& s, screenshot::Shape shape) {
  const screenshot::Pixels pixels = frame_snapshot(machine::frame());
  const machine::ShownPalette palette = machine::shown_palette(nullptr);
  const screenshot::Result result = screenshot::write_screenshot(".", pixels, palette, shape);
  status_line::message(s.title, screenshot::report(result), Clock::now());
}

// The title follows the program's notes and the time.
void update_title(Session& s) {
  const machine::Notes notes = machine::take_notes();
  const Clock::time_point now = Clock::now();
  if (notes.view) status_line::view_shown(s.title, *notes.view, now);
  for (const FileNote& note : notes.files) status_line::message(s.title, note, now);
  status_line::expire(s.title, now);
  const screen::Overlay overlay = overlay_now(s, now);
  if (overlay.help != s.drawn.help || overlay.notice != s.drawn.notice) s.dirty = true;
  const std::string title = status_line::title(s.title);
  s.title_pending = title != s.shown_title;
  if (!s.title_pending || now < s.title_set_at + TITLE_INTERVAL) return;
  SDL_SetWindowTitle(s.screen.window, title.c_str());
  s.shown_title = title;
  s.title_set_at = now;
  s.title_pending = false;
}

// When the title next needs a look (`otherwise` when nothing is due before).
Clock::time_point next_title_change(const Session& s, Clock::time_point otherwise) {
  const Clock::time_point next =
      status_line::next_notice_change(s.title, Clock::now(), status_line::next_expiry(s.title, otherwise));
  return s.title_pending ? std::min(next, s.title_set_at + TITLE_INTERVAL) : next;
}

void on_key_down(Session& s, const SDL_KeyboardEvent& key) {
  const keymap::WindowKey window_key = keyboard_input::key_down(s.keyboard, key);
  // A key for the explorer hides the help and then does what it always does
  // (it has already gone to the keyboard); the window's own keys and the
  // modifiers by themselves leave the help up.
  if (s.help_shown && window_key == keymap::WindowKey::NONE && !keymap::is_modifier_key(key.keysym.scancode)) {
    s.help_shown = false;
    s.dirty = true;
  }
  switch (window_key) {
    case keymap::WindowKey::TOGGLE_FULLSCREEN:
      if (!key.repeat) screen::toggle_fullscreen(s.screen);
      s.dirty = true;
      break;
    case keymap::WindowKey::SCREENSHOT:
      if (!key.repeat) take_screenshot(s, screenshot::Shape::FRAME);
      break;
    case keymap::WindowKey::SCREENSHOT_SCALED:
      if (!key.repeat) take_screenshot(s, screenshot::Shape::SCREEN);
      break;
    case keymap::WindowKey::HELP:
      if (!key.repeat) s.help_shown = !s.help_shown;
      s.dirty = true;
      break;
    case keymap::WindowKey::RELEASE_MOUSE:
      mouse_input::release(s.mouse);
      break;
    case keymap::WindowKey::NONE:
      break;
  }
}

void on_window_event(Session& s, const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      keyboard_input::reread_modifiers(s.keyboard);
      if (!s.mouse.captured_once) mouse_input::capture(s.mouse);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      mouse_input::release(s.mouse);
      keyboard_input::reread_modifiers(s.keyboard);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      quit_video();
      machine::end_process_on_close();  // every export has closed its file, or waits and is given up
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      screen::update_refresh(s.screen);
      s.dirty = true;
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      mouse_input::resized(s.mouse);
      s.dirty = true;
      break;
    default:
      s.dirty = true;  // resized, exposed, shown: draw again
      break;
  }
}

void handle_event(Session& s, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_video();
      machine::end_process_on_close();
    case SDL_WINDOWEVENT:
      on_window_event(s, event.window);
      break;
    case SDL_KEYDOWN:
      on_key_down(s, event.key);
      break;
    case SDL_KEYUP:
      keyboard_input::key_up(s.keyboard, event.key);
      break;
    case SDL_TEXTINPUT:
      keyboard_input::text(s.keyboard, event.text.text);
      break;
    case SDL_MOUSEMOTION:
      mouse_input::motion(s.mouse, event.motion, screen::picture_rect_in_window(s.screen));
      break;
    case SDL_MOUSEBUTTONDOWN:
      mouse_input::button(s.mouse, event.button.button, true, Clock::now());
      break;
    case SDL_MOUSEBUTTONUP:
      mouse_input::button(s.mouse, event.button.button, false, Clock::now());
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      s.dirty = true;
      break;
    default:
      break;
  }
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Runs the window while the program wants the graphics mode. Returns true
// when the program has ended.
bool run_window(Session& s) {
  screenshot::Pixels shown{};
  std::uint64_t shown_palette = ~std::uint64_t{0};
  std::uint64_t retrace_reported = 0;
  std::uint64_t scanned_wait = ~std::uint64_t{0};
  Clock::time_point last_scan = Clock::now();
  Clock::time_point next_scan = last_scan;

  for (;;) {
    const machine::ModeRequest request = machine::mode_request();
    if (request.program_finished || !request.graphics) return request.program_finished;

    // The program is asleep in a wait that this thread has already scanned
    // the frame in: nothing can have changed, so sleep until an event comes.
    const machine::ProgramActivity before = machine::program_activity();
    const bool quiet = before.waiting && !before.input_unseen && before.sightings == scanned_wait &&
                       before.retrace_wanted <= retrace_reported && !s.dirty;
    const Clock::time_point deadline = quiet ? last_scan + QUIET_SCAN : next_scan;

    SDL_Event event;
    const Clock::time_point wake = next_title_change(s, mouse_input::next_release(s.mouse, deadline));
    const int timeout = milliseconds_until(wake);
    if (timeout > 0 ? SDL_WaitEventTimeout(&event, timeout) : SDL_PollEvent(&event)) {
      handle_event(s, event);
      while (SDL_PollEvent(&event)) handle_event(s, event);
    }
    mouse_input::apply_due_releases(s.mouse, Clock::now());
    update_title(s);
    if (Clock::now() < deadline) continue;  // woken by an event: look again

    // One refresh: scan the frame out as it is now.
    const machine::ProgramActivity activity = machine::program_activity();
    const screenshot::Pixels pixels = frame_snapshot(machine::frame());
    std::uint64_t palette_generation = 0;
    const machine::ShownPalette palette = machine::shown_palette(&palette_generation);
    const bool changed = s.dirty || palette_generation != shown_palette || pixels != shown;
    if (changed && screen::is_visible(s.screen)) {
      s.drawn = overlay_now(s, Clock::now());
      screen::show(s.screen, pixels, palette, s.drawn);
      shown = pixels;
      shown_palette = palette_generation;
      s.dirty = false;
    }
    machine::report_retrace(activity.retrace_wanted);
    update_title(s);
    retrace_reported = activity.retrace_wanted;
    scanned_wait = activity.waiting ? activity.sightings : ~std::uint64_t{0};

    // The next refresh one period on; a present that waits for the vertical
    // retrace keeps the two in step.
    last_scan = Clock::now();
    next_scan += s.screen.refresh;
    if (next_scan + s.screen.refresh < last_scan) next_scan = last_scan;
  }
}

// The main thread's part: one window for each stretch of graphics mode.
void run_machine() {
  bool video_started = false;
  bool first_window = true;
  for (;;) {
    const machine::ModeRequest request = machine::wait_for_mode_change(false);
    if (request.program_finished) break;

    std::string error;
    if (!video_started) {
      if (!screen::start_video(error)) cannot_open_window(error);
      video_started = true;
    }
    Session session;
    if (!screen::open_screen(session.screen, error)) cannot_open_window(error);
    session.mouse.window = session.screen.window;
    if (first_window) status_line::show_hint(session.title, Clock::now());
    first_window = false;
    SDL_StartTextInput();
    if (SDL_GetKeyboardFocus() == session.screen.window) mouse_input::capture(session.mouse);
    machine::report_window(true);

    const bool finished = run_window(session);
    mouse_input::release(session.mouse);
    screen::close_screen(session.screen);
    machine::report_window(false);
    if (finished) break;
  }
  if (video_started) quit_video();
}

}  // namespace

int main(int argc, char** argv) {
  listen_to_program(&machine::program_listener());
  std::thread program([argc, argv] {
    enable_arithmetic_traps();
    const int status = zoomreel_main(argc, argv);
    std::fflush(stdout);
    machine::report_program_finished(status);
  });
  run_machine();
  program.join();
  int status = machine::mode_request().exit_status;
  // A file system may refuse the last bytes only when standard output closes.
  if (std::fclose(stdout) != 0 && status == 0) {
    std::fprintf(stderr, "zoomreel: cannot write to standard output: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
