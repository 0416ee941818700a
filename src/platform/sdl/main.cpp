// The process on the real machine. The program runs on a thread of its own,
// as on a PC of its time: it polls the mouse driver and the keyboard BIOS and
// draws into display memory. The main thread plays the machine: it opens the
// window when the program sets the graphics mode, turns the desktop's events
// into the driver's and the BIOS's state, and scans the frame out at the
// display's refresh while the program draws.
//
// Nothing touches SDL before the program asks for the graphics mode, so the
// usage message needs no display. This thread keeps the default floating-point
// environment; only the program's thread runs with arithmetic traps.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "arith/faults.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/machine.h"
#include "platform/sdl/screen.h"
#include "platform/sdl/screenshot.h"
#include "shell/program.h"

namespace {

using Clock = std::chrono::steady_clock;

// While the program sleeps with the picture finished, the frame is still
// looked at this often, in case something changed it unannounced.
constexpr auto QUIET_SCAN = std::chrono::seconds(1);

// The driver reports a button as held for at least this long. The program
// reads the button word when it gets round to it, as on the original; a tap
// on a touchpad (press and release in the same instant) would otherwise never
// be seen, and a click would be lost.
constexpr auto SHORTEST_PRESS = std::chrono::milliseconds(40);

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

[[noreturn]] void cannot_open_window(const std::string& reason) {
  std::fprintf(stderr, "zoomreel: cannot open a window: %s\n", reason.c_str());
  end_process(2);
}

struct Session {
  screen::Screen screen;
  bool captured = false;
  bool warping = false;         // relative mode refused: the pointer is put back to the centre
  bool captured_once = false;   // the window takes the mouse when it first gets the focus
  std::int16_t held = 0;        // the driver's button word
  std::uint8_t swallowed = 0;   // buttons whose press took the mouse back
  Clock::time_point pressed_at[3]{};  // by bit: when each button went down
  std::uint8_t release_due = 0;       // released, but still shown held until SHORTEST_PRESS is over
  std::uint16_t modifiers = 0;  // as of the last key event
  bool insert_on = false;
  bool dirty = true;            // the window must be drawn again, whatever the frame holds
};

std::int16_t button_bit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

void warp_to_centre(Session& s) {
  int width = 0, height = 0;
  SDL_GetWindowSize(s.screen.window, &width, &height);
  SDL_WarpMouseInWindow(s.screen.window, width / 2, height / 2);
}

void capture_mouse(Session& s) {
  if (s.captured) return;
  if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
    s.warping = false;
  } else {
    // No relative motion from this server: hide the pointer, keep it in the
    // window and measure each motion from the centre it is put back to.
    s.warping = true;
    SDL_SetWindowGrab(s.screen.window, SDL_TRUE);
    SDL_ShowCursor(SDL_DISABLE);
    warp_to_centre(s);
  }
  s.captured = true;
  s.captured_once = true;
}

void release_mouse(Session& s) {
  if (!s.captured) return;
  if (s.warping) {
    SDL_SetWindowGrab(s.screen.window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    SDL_SetRelativeMouseMode(SDL_FALSE);
  }
  s.captured = false;
  s.held = 0;
  s.swallowed = 0;
  s.release_due = 0;
  machine::mouse_buttons(0);
}

void take_screenshot() {
  const screenshot::Pixels pixels = frame_snapshot(machine::frame());
  const machine::ShownPalette palette = machine::shown_palette(nullptr);
  const screenshot::Result result = screenshot::write_screenshot(".", pixels, palette);
  if (!result.written) {
    std::fprintf(stderr, "zoomreel: cannot write the screenshot %s: %s\n", result.path.c_str(), result.error.c_str());
  }
}

void update_shift_flags(Session& s) { machine::set_shift_flags(keymap::shift_flag_byte(s.modifiers, s.insert_on)); }

void on_key_down(Session& s, const SDL_KeyboardEvent& key) {
  s.modifiers = key.keysym.mod;
  if (key.keysym.scancode == SDL_SCANCODE_INSERT && !key.repeat) s.insert_on = !s.insert_on;
  update_shift_flags(s);
  const keymap::KeyDown down = keymap::translate_key_down(key.keysym.scancode, key.keysym.sym, key.keysym.mod);
  switch (down.window_key) {
    case keymap::WindowKey::TOGGLE_FULLSCREEN:
      if (!key.repeat) screen::toggle_fullscreen(s.screen);
      s.dirty = true;
      return;
    case keymap::WindowKey::SCREENSHOT:
      if (!key.repeat) take_screenshot();
      return;
    case keymap::WindowKey::RELEASE_MOUSE:
      release_mouse(s);
      return;
    case keymap::WindowKey::NONE:
      break;
  }
  if (down.keystroke) machine::push_keystroke(*down.keystroke);
}

void on_text(Session& s, const char* text) {
  if (!keymap::text_is_for_keys(s.modifiers)) return;
  for (std::uint8_t code : keymap::translate_text(text)) machine::push_keystroke(machine::Keystroke{code, 0});
}

void on_motion(Session& s, const SDL_MouseMotionEvent& motion) {
  if (!s.captured) return;
  const SDL_Rect picture = screen::picture_rect_in_window(s.screen);
  if (s.warping) {
    int width = 0, height = 0;
    SDL_GetWindowSize(s.screen.window, &width, &height);
    const int dx = motion.x - width / 2, dy = motion.y - height / 2;
    if (dx == 0 && dy == 0) return;  // the warp itself
    machine::mouse_motion(dx, dy, picture.w, picture.h);
    warp_to_centre(s);
    return;
  }
  machine::mouse_motion(motion.xrel, motion.yrel, picture.w, picture.h);
}

int bit_index(std::int16_t bit) { return bit == 1 ? 0 : bit == 2 ? 1 : 2; }

void on_button(Session& s, const SDL_MouseButtonEvent& button, bool down) {
  const std::int16_t bit = button_bit(button.button);
  if (bit == 0) return;
  if (down && !s.captured) {
    capture_mouse(s);  // this click only takes the mouse back
    s.swallowed = static_cast<std::uint8_t>(s.swallowed | bit);
    return;
  }
  if (!down && (s.swallowed & bit)) {
    s.swallowed = static_cast<std::uint8_t>(s.swallowed & ~bit);
    return;
  }
  if (!s.captured) return;
  if (down) {
    s.pressed_at[bit_index(bit)] = Clock::now();
    s.release_due = static_cast<std::uint8_t>(s.release_due & ~bit);
    s.held = static_cast<std::int16_t>(s.held | bit);
  } else if (Clock::now() < s.pressed_at[bit_index(bit)] + SHORTEST_PRESS) {
    s.release_due = static_cast<std::uint8_t>(s.release_due | bit);
    return;
  } else {
    s.held = static_cast<std::int16_t>(s.held & ~bit);
  }
  machine::mouse_buttons(s.held);
}

// The earliest moment a short press is due to be let go (far off when none).
Clock::time_point next_release(const Session& s, Clock::time_point otherwise) {
  Clock::time_point next = otherwise;
  for (std::int16_t bit : {1, 2, 4}) {
    if (s.release_due & bit) next = std::min(next, s.pressed_at[bit_index(bit)] + SHORTEST_PRESS);
  }
  return next;
}

void apply_due_releases(Session& s) {
  if (s.release_due == 0) return;
  const Clock::time_point now = Clock::now();
  for (std::int16_t bit : {1, 2, 4}) {
    if ((s.release_due & bit) && now >= s.pressed_at[bit_index(bit)] + SHORTEST_PRESS) {
      s.release_due = static_cast<std::uint8_t>(s.release_due & ~bit);
      s.held = static_cast<std::int16_t>(s.held & ~bit);
    }
  }
  machine::mouse_buttons(s.held);
}

void on_window_event(Session& s, const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      s.modifiers = static_cast<std::uint16_t>(SDL_GetModState());
      update_shift_flags(s);
      if (!s.captured_once) capture_mouse(s);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      release_mouse(s);
      s.modifiers = static_cast<std::uint16_t>(SDL_GetModState());
      update_shift_flags(s);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      SDL_Quit();
      end_process(0);  // every export has closed its file: nothing is lost
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      screen::update_refresh(s.screen);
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
      SDL_Quit();
      end_process(0);
    case SDL_WINDOWEVENT: on_window_event(s, event.window); break;
    case SDL_KEYDOWN: on_key_down(s, event.key); break;
    case SDL_KEYUP:
      s.modifiers = event.key.keysym.mod;
      update_shift_flags(s);
      break;
    case SDL_TEXTINPUT: on_text(s, event.text.text); break;
    case SDL_MOUSEMOTION: on_motion(s, event.motion); break;
    case SDL_MOUSEBUTTONDOWN: on_button(s, event.button, true); break;
    case SDL_MOUSEBUTTONUP: on_button(s, event.button, false); break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: s.dirty = true; break;
    default: break;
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
    const int timeout = milliseconds_until(next_release(s, deadline));
    if (timeout > 0 ? SDL_WaitEventTimeout(&event, timeout) : SDL_PollEvent(&event)) {
      handle_event(s, event);
      while (SDL_PollEvent(&event)) handle_event(s, event);
    }
    apply_due_releases(s);
    if (Clock::now() < deadline) continue;  // woken by an event: look again

    // One refresh: scan the frame out as it is now.
    const machine::ProgramActivity activity = machine::program_activity();
    const screenshot::Pixels pixels = frame_snapshot(machine::frame());
    std::uint64_t palette_generation = 0;
    const machine::ShownPalette palette = machine::shown_palette(&palette_generation);
    const bool changed = s.dirty || palette_generation != shown_palette || pixels != shown;
    if (changed && screen::is_visible(s.screen)) {
      screen::show(s.screen, pixels, palette);
      shown = pixels;
      shown_palette = palette_generation;
      s.dirty = false;
    }
    machine::report_retrace(activity.retrace_wanted);
    retrace_reported = activity.retrace_wanted;
    scanned_wait = activity.waiting ? activity.sightings : ~std::uint64_t{0};

    // The next refresh one period on; a present that waits for the vertical
    // retrace keeps the two in step.
    last_scan = Clock::now();
    next_scan += s.screen.refresh;
    if (next_scan + s.screen.refresh < last_scan) next_scan = last_scan;
  }
}

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Starts SDL's video on a driver that shows a window a person can see. SDL
// would fall back to drivers that draw nowhere (offscreen, dummy) when there
// is no display; those count as no display here, unless SDL_VIDEODRIVER asks
// for one by name.
void start_video() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal ends the process as usual
  if (environment_set("SDL_VIDEODRIVER")) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) cannot_open_window(SDL_GetError());
    return;
  }
  if (SDL_Init(0) != 0) cannot_open_window(SDL_GetError());
  std::string reason;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = SDL_GetVideoDriver(i);
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    // Asking these without their server only prints noise of their own.
    if (driver == "x11" && !environment_set("DISPLAY")) continue;
    if (driver == "wayland" && !environment_set("WAYLAND_DISPLAY") && !environment_set("XDG_RUNTIME_DIR")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    std::string why = SDL_GetError();
    if (driver == "x11") why = std::string("cannot connect to the X display \"") + std::getenv("DISPLAY") + "\"";
    if (reason.empty()) reason = why;  // the first is the one the user expects to work
  }
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY")) reason = "no display (DISPLAY is not set)";
  cannot_open_window(reason.empty() ? std::string("no video driver") : reason);
}

// The main thread's part: one window for each stretch of graphics mode.
void run_machine() {
  bool video_started = false;
  for (;;) {
    const machine::ModeRequest request = machine::wait_for_mode_change(false);
    if (request.program_finished) break;

    if (!video_started) {
      start_video();
      video_started = true;
    }
    Session session;
    std::string error;
    if (!screen::open_screen(session.screen, error)) cannot_open_window(error);
    SDL_StartTextInput();
    if (SDL_GetKeyboardFocus() == session.screen.window) capture_mouse(session);
    machine::report_window(true);

    const bool finished = run_window(session);
    release_mouse(session);
    screen::close_screen(session.screen);
    machine::report_window(false);
    if (finished) break;
  }
  if (video_started) SDL_Quit();
}

}  // namespace

int main(int argc, char** argv) {
  std::thread program([argc, argv] {
    enable_arithmetic_traps();
    const int status = zoomreel_main(argc, argv);
    std::fflush(stdout);
    machine::report_program_finished(status);
  });
  run_machine();
  program.join();
  return machine::mode_request().exit_status;
}
