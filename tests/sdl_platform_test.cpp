// The SDL backend's parts that need no window: the key codes the keyboard
// BIOS gives, the virtual mouse driver's units and its reset, how long a press
// is shown, the type-ahead buffer and the screenshot files. Expected key codes
// are those of the PC keyboard BIOS.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arith/extended.h"
#include "device/platform.h"
#include "platform/machine/machine.h"
#include "platform/machine/screenshot.h"
#include "platform/machine/status_line.h"
#include "platform/machine/work_clock.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/mouse_input.h"
#include "platform/sdl/text_font.h"

namespace {

using keymap::WindowKey;

struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  std::uint16_t modifiers;
  int character;  // -1: no keystroke at the key press
  int scan;
  WindowKey window_key;
};

const KeyCase KEY_CASES[] = {
    {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 27, 0, WindowKey::NONE},
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 13, 0, WindowKey::NONE},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, 13, 0, WindowKey::NONE},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 8, 0, WindowKey::NONE},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, 9, 0, WindowKey::NONE},
    {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 0, 0x0F, WindowKey::NONE},
    {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1, 0, WindowKey::NONE},
    {"Ctrl+Z on a German layout (the Y key)", SDL_SCANCODE_Y, SDLK_z, KMOD_RCTRL, 26, 0, WindowKey::NONE},
    {"Alt+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, 0, 0x10, WindowKey::NONE},
    {"Alt+M", SDL_SCANCODE_M, SDLK_m, KMOD_LALT, 0, 0x32, WindowKey::NONE},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, -1, 0, WindowKey::HELP},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, 0, 0x44, WindowKey::NONE},
    {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, 0, 0x54, WindowKey::NONE},
    {"Ctrl+F2", SDL_SCANCODE_F2, SDLK_F2, KMOD_LCTRL, 0, 0x5F, WindowKey::NONE},
    {"Alt+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT, 0, 0x68, WindowKey::NONE},
    {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, 0, 0x48, WindowKey::NONE},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, 0, 0x73, WindowKey::NONE},
    {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 0, 0x53, WindowKey::NONE},
    {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, 0, 0x48, WindowKey::NONE},
    {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, -1, 0, WindowKey::NONE},
    {"plain letter", SDL_SCANCODE_D, SDLK_d, 0, -1, 0, WindowKey::NONE},
    {"Shift+letter", SDL_SCANCODE_D, SDLK_d, KMOD_LSHIFT, -1, 0, WindowKey::NONE},
    {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, -1, 0, WindowKey::NONE},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, -1, 0, WindowKey::TOGGLE_FULLSCREEN},
    {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, -1, 0, WindowKey::TOGGLE_FULLSCREEN},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, -1, 0, WindowKey::SCREENSHOT},
    {"Ctrl+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL, -1, 0, WindowKey::SCREENSHOT},
    {"Shift+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_RSHIFT, -1, 0, WindowKey::SCREENSHOT_SCALED},
    {"Ctrl+F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_RCTRL, -1, 0, WindowKey::RELEASE_MOUSE},
};

TEST(SdlKeyboard, KeyPressesGiveTheBiosCodes) {
  for (const KeyCase& c : KEY_CASES) {
    SCOPED_TRACE(c.name);
    const keymap::KeyDown down = keymap::translate_key_down(c.scancode, c.keycode, c.modifiers);
    EXPECT_EQ(down.window_key, c.window_key);
    if (c.character < 0) {
      EXPECT_FALSE(down.keystroke.has_value());
    } else {
      ASSERT_TRUE(down.keystroke.has_value());
      EXPECT_EQ(down.keystroke->character, c.character);
      if (c.character == 0) {
        EXPECT_EQ(down.keystroke->scan, c.scan);
      }
    }
  }
}

TEST(SdlKeyboard, TypedTextGivesConsoleCodes) {
  struct {
    const char* text;
    std::vector<std::uint8_t> codes;
  } cases[] = {
      {"+", {43}},
      {"dD", {100, 68}},
      {" ", {32}},
      {"\xC3\xA9", {0x82}},                // e acute in code page 437
      {"\xC3\xBC\xC3\x9F", {0x81, 0xE1}},  // u umlaut, sharp s
      {"\xE2\x82\xAC", {}},                // the euro sign has no code there
      {"\x80"
       "a",
       {97}},  // a stray continuation byte is skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(keymap::translate_text(c.text), c.codes);
  }
  EXPECT_TRUE(keymap::text_is_for_keys(KMOD_LSHIFT | KMOD_CAPS));
  EXPECT_TRUE(keymap::text_is_for_keys(KMOD_MODE));  // AltGr types its characters
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_LCTRL));
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_RALT));
}

TEST(SdlKeyboard, ShiftFlagByte) {
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RSHIFT, false), 0x01);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LSHIFT, false), 0x02);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LCTRL | KMOD_LALT, false), 0x0C);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RCTRL | KMOD_MODE, false), 0x0C);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_SCROLL | KMOD_NUM | KMOD_CAPS, true), 0xF0);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_NONE, false), 0x00);
}

class SdlMachine : public ::testing::Test {
 protected:
  void SetUp() override { machine::reset_for_test(); }
};

TEST_F(SdlMachine, TypeAheadHoldsFifteenKeysAndGivesExtendedKeysAsTwoCodes) {
  EXPECT_FALSE(platform::key_waiting());
  EXPECT_TRUE(machine::push_keystroke({0, 0x3B}));  // F1
  for (int i = 1; i < machine::TYPE_AHEAD_KEYS; ++i) EXPECT_TRUE(machine::push_keystroke({'a', 0}));
  EXPECT_FALSE(machine::push_keystroke({'z', 0}));  // no room: dropped
  EXPECT_TRUE(platform::key_waiting());
  EXPECT_EQ(platform::read_key(), 0);
  EXPECT_TRUE(platform::key_waiting());  // the scan code is still to come
  EXPECT_EQ(platform::read_key(), 0x3B);
  for (int i = 1; i < machine::TYPE_AHEAD_KEYS; ++i) EXPECT_EQ(platform::read_key(), 'a');
  EXPECT_FALSE(platform::key_waiting());
}

// The scroll of a displacement as the pan makes it: whole pixels of the
// viewport truncated, 1 made 2, rounded down to even.
int pan_pixels(int units, int viewport, int units_per_viewport) {
  int pixels = std::abs(units) * viewport / units_per_viewport;
  if (pixels == 1) pixels = 2;
  return (units < 0 ? -1 : 1) * (pixels & ~1);
}

// Plays the program's part: takes each displacement the driver gives, as the
// pan does, and puts the pointer home; returns the columns and rows scrolled
// (rows counted downward on the screen).
std::pair<int, int> take_displacements(int width, int height) {
  int columns = 0, rows = 0;
  for (;;) {
    const auto reading = platform::mouse_read();
    if (reading.column == 160 && reading.row == 100) return {columns, rows};
    columns += pan_pixels(reading.column - 160, width, 160);
    rows += pan_pixels(reading.row - 100, height, 80);
    platform::mouse_set_position(160, 100);
  }
}

// A slow hand (one window pixel per event) and a quick one (the whole distance
// in one event) scroll the picture as far as each other and as the hand moved.
TEST_F(SdlMachine, SlowAndQuickMotionScrollAlike) {
  struct {
    int viewport_width, viewport_height, dx, dy;
  } cases[] = {{160, 100, 300, 0}, {160, 100, 0, -300}, {160, 100, -240, 180}, {320, 200, 90, 60}, {80, 50, -400, 0}};
  // A 960 x 720 picture: a frame pixel is 3 x 3.6 window pixels.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewport_width << " wide, motion " << c.dx << ", " << c.dy);
    machine::reset_for_test();
    ViewNote view{};  // the picture the program last showed tells the viewport
    view.viewport_width = c.viewport_width;
    view.viewport_height = c.viewport_height;
    machine::program_listener().view_shown(view);
    machine::mouse_motion(c.dx, c.dy, 960.0, 720.0);
    const auto quick = take_displacements(c.viewport_width, c.viewport_height);
    std::pair<int, int> slow{0, 0};
    const int steps = std::max(std::abs(c.dx), std::abs(c.dy));
    for (int i = 0; i < steps; ++i) {
      machine::mouse_motion(double(c.dx) / steps, double(c.dy) / steps, 960.0, 720.0);
      const auto taken = take_displacements(c.viewport_width, c.viewport_height);
      slow.first += taken.first;
      slow.second += taken.second;
    }
    // The pan moves a unit of the driver by viewport / 160 columns and viewport / 80 rows.
    const double hand_columns = c.dx / 3.0 * c.viewport_width / 160.0;
    const double hand_rows = c.dy * 160.0 / 720.0 * c.viewport_height / 80.0;
    for (auto [moved, hand] : {std::pair{quick.first, hand_columns}, std::pair{slow.first, hand_columns},
                               std::pair{quick.second, hand_rows}, std::pair{slow.second, hand_rows}}) {
      EXPECT_NEAR(moved, hand, std::max(2.0, std::fabs(hand) * 0.1));
    }
    EXPECT_NEAR(slow.first, quick.first, std::max(2.0, std::abs(quick.first) * 0.1));
    EXPECT_NEAR(slow.second, quick.second, std::max(2.0, std::abs(quick.second) * 0.1));
  }
}

TEST_F(SdlMachine, MotionWaitsUntilTheProgramHasTakenTheLast) {
  machine::mouse_motion(6.0, 0.0, 960.0, 720.0);  // two columns
  EXPECT_EQ(platform::mouse_read().column, 162);
  machine::mouse_motion(6.0, 0.0, 960.0, 720.0);  // held while the last is not taken
  EXPECT_EQ(platform::mouse_read().column, 162);
  platform::mouse_set_position(160, 100);
  EXPECT_EQ(platform::mouse_read().column, 162);  // the held motion, given at once
  platform::mouse_set_position(160, 100);
  // Motion short of a scroll is kept for the next.
  machine::mouse_motion(-3.0, 0.0, 960.0, 720.0);
  EXPECT_EQ(platform::mouse_read().column, 160);
  machine::mouse_motion(-3.0, 0.0, 960.0, 720.0);
  EXPECT_EQ(platform::mouse_read().column, 158);
  platform::mouse_set_position(160, 100);
  // Clamped to the driver's range, and motion past the edge is lost.
  machine::mouse_motion(100000.0, -100000.0, 960.0, 720.0);
  auto reading = platform::mouse_read();
  EXPECT_GE(reading.column, 318);  // 158 columns at least, the most the pan scrolls of this
  EXPECT_LE(reading.row, 1);
  platform::mouse_set_position(160, 100);
  reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 160);
  EXPECT_EQ(reading.row, 100);
}

TEST_F(SdlMachine, SetPositionAndButtons) {
  platform::mouse_set_position(160, 100);
  auto reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 160);
  EXPECT_EQ(reading.row, 100);
  platform::mouse_set_position(400, -5);
  reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 319);
  EXPECT_EQ(reading.row, 0);
  machine::mouse_buttons(4);  // the middle button alone
  EXPECT_EQ(platform::mouse_read().buttons, 4);
}

TEST_F(SdlMachine, ResetPutsThePointerInTheMiddleAndDropsTheFraction) {
  platform::mouse_set_position(10, 20);
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);  // half a column, kept
  EXPECT_EQ(platform::mouse_reset(), -1);
  auto reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 160);
  EXPECT_EQ(reading.row, 100);
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);  // again half a column: nothing left over to add to
  EXPECT_EQ(platform::mouse_read().column, 160);
}

// A press is shown for at least 40 ms, however soon the button comes up.
TEST_F(SdlMachine, ShortPressesAreHeldLongEnoughToBeSeen) {
  using std::chrono::milliseconds;
  const mouse_input::Clock::time_point t0{};
  const mouse_input::Clock::time_point far = t0 + std::chrono::hours(1);
  mouse_input::Mouse mouse;
  mouse.captured = true;

  mouse_input::button(mouse, SDL_BUTTON_LEFT, true, t0);
  mouse_input::button(mouse, SDL_BUTTON_LEFT, false, t0);  // a tap
  EXPECT_EQ(machine::mouse_button_word(), 1);
  EXPECT_EQ(mouse_input::next_release(mouse, far), t0 + milliseconds(40));
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(39));
  EXPECT_EQ(machine::mouse_button_word(), 1);
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(40));
  EXPECT_EQ(machine::mouse_button_word(), 0);
  EXPECT_EQ(mouse_input::next_release(mouse, far), far);

  // A press longer than that ends with its release; the other buttons keep their own times.
  mouse_input::button(mouse, SDL_BUTTON_RIGHT, true, t0);
  mouse_input::button(mouse, SDL_BUTTON_MIDDLE, true, t0 + milliseconds(30));
  mouse_input::button(mouse, SDL_BUTTON_RIGHT, false, t0 + milliseconds(50));
  EXPECT_EQ(machine::mouse_button_word(), 4);
  mouse_input::button(mouse, SDL_BUTTON_MIDDLE, false, t0 + milliseconds(50));
  EXPECT_EQ(machine::mouse_button_word(), 4);
  EXPECT_EQ(mouse_input::next_release(mouse, far), t0 + milliseconds(70));
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(70));
  EXPECT_EQ(machine::mouse_button_word(), 0);
}

// --- the program's work clock --------------------------------------------------------

TEST(WorkClock, APictureIsTimedFromTheWakeToTheSleepWithoutTheDisplaysWaits) {
  using std::chrono::milliseconds;
  const WorkClock::TimePoint t0{};
  WorkClock clock;
  // At the start: the mode set (a wait of 5 ms), 30 ms of drawing, the retrace (12 ms), the sleep.
  clock.display_wait_began(t0 + milliseconds(1));
  clock.display_wait_ended(t0 + milliseconds(6));
  clock.picture_shown(t0 + milliseconds(36));
  clock.display_wait_began(t0 + milliseconds(36));
  clock.display_wait_ended(t0 + milliseconds(48));
  clock.slept(t0 + milliseconds(50));
  PictureTime last = clock.last();
  EXPECT_EQ(last.pictures, 1u);
  EXPECT_NEAR(last.working_seconds, 0.032, 1e-9);
  EXPECT_NEAR(last.awake_seconds, 0.049, 1e-9);

  // A wake that shows nothing (the sleep's time-out, a key that changes nothing) keeps the figures.
  clock.woke(t0 + milliseconds(70));
  clock.slept(t0 + milliseconds(71));
  EXPECT_EQ(clock.last().pictures, 1u);
  EXPECT_NEAR(clock.last().working_seconds, 0.032, 1e-9);

  // Two pictures in one wake (a held button) count once, with their whole time.
  clock.woke(t0 + milliseconds(100));
  for (int k = 0; k < 2; ++k) {
    clock.picture_shown(t0 + milliseconds(110 + 30 * k));
    clock.display_wait_began(t0 + milliseconds(110 + 30 * k));
    clock.display_wait_ended(t0 + milliseconds(120 + 30 * k));
  }
  clock.slept(t0 + milliseconds(155));
  last = clock.last();
  EXPECT_EQ(last.pictures, 2u);
  EXPECT_NEAR(last.working_seconds, 0.035, 1e-9);
  EXPECT_NEAR(last.awake_seconds, 0.055, 1e-9);
}

TEST_F(SdlMachine, TheWorkClockSeesThePicturesThatTheProgramShows) {
  const std::uint64_t before = machine::picture_time().pictures;
  platform::idle();  // asleep with nothing to look at: wakes at its time-out
  machine::program_listener().view_shown(ViewNote{0.0, 0.0, -3.0, -2.25, 0.0, 0.0, 50, true, 160, 100});
  platform::idle();
  const PictureTime after = machine::picture_time();
  EXPECT_EQ(after.pictures, before + 1);
  EXPECT_GE(after.awake_seconds, after.working_seconds);
  EXPECT_GE(after.working_seconds, 0.0);
}

// --- the title -------------------------------------------------------------------

ViewNote start_view() { return ViewNote{0.0, 0.0, -3.0, -2.25, 0.0, 0.0, 50, true, 160, 100}; }

TEST(StatusLine, TheTitleSaysWhatTheViewIs) {
  ViewNote deep{-0.743644, 0.131826, 1.6e-9, 1.2e-9, 0.0, 0.0, 12000, true, 160, 100};
  ViewNote steered = start_view();
  steered.param_re = 0.25;
  steered.param_im = -0.5;
  steered.refine_enabled = false;
  steered.viewport_width = 320;
  ViewNote wandered = start_view();  // back where it started, but for the rounding of the moves
  wandered.center_x = -7.46622e-16;
  struct {
    const char* name;
    ViewNote view;
    const char* title;
  } cases[] = {
      {"start", start_view(), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160"},
      {"deep", deep, "ZoomReel: -0.743644 +0.131826i | width 3.2e-9 | limit 12000 | viewport 160"},
      {"steered", steered,
       "ZoomReel: 0 +0i | width 6 | limit 50 | perturbation 0.25 -0.5i | refine off | viewport 320"},
      {"wandered", wandered, "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line::window_title(c.view, "", false), c.title) << c.name;
  EXPECT_EQ(status_line::window_title(std::nullopt, "", false), "ZoomReel");
  EXPECT_EQ(status_line::window_title(std::nullopt, "saved zoomreel_000.png", true),
            "ZoomReel: saved zoomreel_000.png | F1: help");
}

// Near 1 the extended format's numbers lie 2^-63 (about 1.08e-19) apart.
TEST(StatusLine, ThePrecisionLimitIsWhereAPixelIsNarrowerThanTheNumbersApart) {
  struct {
    double centre, half_extent;
    bool at_limit;
  } cases[] = {
      {1.0, 1e-17, false},   // a pixel 1.25e-19 wide
      {1.0, 5e-18, true},    // 6.25e-20
      {0.0, 1e-300, false},  // tiny numbers lie tiny distances apart
  };
  for (const auto& c : cases) {
    ViewNote across = start_view();
    across.center_x = c.centre;
    across.half_width = c.half_extent;
    EXPECT_EQ(status_line::pixels_merge(across), c.at_limit) << c.centre << " " << c.half_extent;
    ViewNote down = start_view();  // 100 rows: the same pixel at 0.625 of the half extent
    down.center_y = c.centre;
    down.half_height = c.half_extent * 0.625;
    EXPECT_EQ(status_line::pixels_merge(down), c.at_limit) << c.centre << " " << c.half_extent;
  }
  ViewNote deep = start_view();
  deep.center_x = 1.0;
  deep.half_width = 5e-18;
  EXPECT_NE(status_line::view_text(deep).find("at the precision limit"), std::string::npos);
}

// Zooming in from the whole set, the note comes at the first step where a
// pan of one column or row, or a count of steering, leaves its field as it
// was, and not a step before. The steps are worked out apart from the
// program, in tests/model/extended_model.py (print_stalls; the suite checks
// this table against it).
TEST(StatusLine, ThePrecisionNoteComesWhereAPanNoLongerMovesTheCentre) {
  const struct {
    const char* name;
    double centre_x, centre_y, param_re, param_im;
    int viewport_width, viewport_height;
    int steps;
  } STALL_CASES[] = {
      {"near -0.74, viewport 160", -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 160, 100, 325},
      {"near -0.74, viewport 320", -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 320, 200, 318},
      {"on the real axis", -1.5, 0.0, 0.0, 0.0, 40, 24, 331},
      {"on the imaginary axis", 0.0, 0.75, 0.0, 0.0, 160, 100, 326},
      {"the steering first", 0.0, 0.0, 0.25, 0.0, 160, 100, 331},
      {"the steering down", 0.0, 0.0, 0.0, -0.5, 160, 100, 328},
  };
  for (const auto& c : STALL_CASES) {
    ViewNote view{c.centre_x,       c.centre_y,       -3.0, -2.25, c.param_re, c.param_im, 50, true,
                  c.viewport_width, c.viewport_height};
    int steps = 0;
    for (; steps < 2000 && !status_line::at_precision_limit(view); ++steps) {
      view.half_width = to_double(Extended{view.half_width} * 0.9);  // a zoom in
      view.half_height = to_double(Extended{view.half_height} * 0.9);
    }
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_TRUE(status_line::moves_stall(view)) << c.name;
    EXPECT_FALSE(status_line::pixels_merge(view)) << c.name;  // long before the pixels merge
    EXPECT_NE(status_line::view_text(view).find("at the precision limit"), std::string::npos) << c.name;
  }
  // The view of the trip: width 4.6e-17 near -0.74 is far past it.
  const ViewNote trip{-0.7436438870371587, 0.131825904205312, -2.3e-17, -1.725e-17, 0.0, 0.0, 12000, true, 160, 100};
  EXPECT_TRUE(status_line::at_precision_limit(trip));
}

TEST(StatusLine, MessagesStayTheirTime) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  status_line::TitleState state;
  status_line::show_hint(state, t0);
  status_line::view_shown(state, start_view(), t0);
  EXPECT_NE(status_line::title(state).find("F1: help"), std::string::npos);
  EXPECT_TRUE(status_line::expire(state, t0 + seconds(10)));
  EXPECT_EQ(status_line::title(state).find("F1: help"), std::string::npos);

  // A save is told for a few seconds, pictures or not.
  status_line::message(state, SaveNote{true, "entry 1 saved to zoomreel.par"}, t0);
  EXPECT_EQ(status_line::next_expiry(state, t0 + seconds(100)), t0 + status_line::MESSAGE_TIME);
  status_line::view_shown(state, start_view(), t0 + seconds(1));
  EXPECT_NE(status_line::title(state).find("entry 1 saved"), std::string::npos);
  EXPECT_TRUE(status_line::expire(state, t0 + status_line::MESSAGE_TIME));
  EXPECT_EQ(status_line::title(state).find("entry 1 saved"), std::string::npos);

  // A failure stays until the first picture after those seconds.
  status_line::message(state, SaveNote{false, "cannot append to zoomreel.par: Read-only file system"}, t0);
  EXPECT_EQ(status_line::next_expiry(state, t0 + seconds(100)), t0 + seconds(100));
  status_line::view_shown(state, start_view(), t0 + seconds(1));
  EXPECT_FALSE(status_line::expire(state, t0 + seconds(60)));
  EXPECT_NE(status_line::title(state).find("cannot append to zoomreel.par"), std::string::npos);
  status_line::view_shown(state, start_view(), t0 + seconds(61));
  EXPECT_EQ(status_line::title(state), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160");
}

// The notice over the picture in full screen: a success as long as the
// title tells it, a failure a little longer, and then it goes even when no
// picture follows.
TEST(StatusLine, TheScreensNoticeGoesAfterAFewSeconds) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  status_line::TitleState state;
  EXPECT_EQ(status_line::screen_notice(state, t0), "");
  status_line::message(state, SaveNote{true, "entry 1 saved as the 9th of zoomreel.par"}, t0);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(3)), "entry 1 saved as the 9th of zoomreel.par");
  EXPECT_EQ(status_line::next_notice_change(state, t0, t0 + seconds(100)), t0 + status_line::NOTICE_TIME);
  EXPECT_EQ(status_line::screen_notice(state, t0 + status_line::NOTICE_TIME), "");
  EXPECT_EQ(status_line::next_notice_change(state, t0 + seconds(5), t0 + seconds(100)), t0 + seconds(100));

  status_line::message(state, SaveNote{false, "cannot append to zoomreel.par: Read-only file system"}, t0);
  EXPECT_NE(status_line::screen_notice(state, t0 + status_line::NOTICE_TIME), "");
  EXPECT_EQ(status_line::screen_notice(state, t0 + status_line::FAILURE_NOTICE_TIME), "");
  // The title keeps the failure until the next picture; the screen does not.
  EXPECT_NE(status_line::title(state).find("cannot append"), std::string::npos);
}

// A save's wait stands on the title and over the picture, pictures or not,
// until the save's outcome takes its place.
TEST(StatusLine, ASavesWaitStandsUntilItsOutcome) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  const std::string waiting = "waiting for zoomreel.par (held by another program), Escape gives up";
  status_line::TitleState state;
  status_line::view_shown(state, start_view(), t0);
  status_line::message(state, SaveNote{false, waiting, true}, t0);
  status_line::view_shown(state, start_view(), t0 + seconds(600));
  EXPECT_FALSE(status_line::expire(state, t0 + seconds(600)));
  EXPECT_EQ(status_line::title(state), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160 | " + waiting);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(600)), waiting);
  status_line::message(state, SaveNote{true, "entry 1 saved as the 1st of zoomreel.par"}, t0 + seconds(601));
  EXPECT_EQ(status_line::title(state).find("waiting"), std::string::npos);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(601)), "entry 1 saved as the 1st of zoomreel.par");
}

// The machine hands a save's wait to the window as a note that stands, and
// its end as nothing (the outcome follows). A window closed meanwhile ends
// the process at once and says that the entry was not saved; closed at any
// other time it ends the process without a word.
TEST(MachineClose, ClosingWhileASaveWaitsSaysTheEntryWasNotSaved) {
  const SaveWait wait{true, "waiting for zoomreel.par (held by another program), Escape gives up",
                      "entry 4 not saved: zoomreel.par is held by another program"};
  machine::reset_for_test();
  machine::program_listener().save_waiting(wait);
  machine::program_listener().save_waiting(SaveWait{false, {}, {}});
  const machine::Notes notes = machine::take_notes();
  ASSERT_EQ(notes.saves.size(), 1u);
  EXPECT_TRUE(notes.saves[0].waiting);
  EXPECT_EQ(notes.saves[0].message, wait.message);

  EXPECT_EXIT(
      {
        machine::reset_for_test();
        machine::program_listener().save_waiting(wait);
        machine::end_process_on_close();
      },
      testing::ExitedWithCode(0), "^zoomreel: entry 4 not saved: zoomreel.par is held by another program\n$");
  EXPECT_EXIT(
      {
        machine::reset_for_test();
        machine::program_listener().save_waiting(wait);
        machine::program_listener().save_waiting(SaveWait{false, {}, {}});
        machine::end_process_on_close();
      },
      testing::ExitedWithCode(0), "^$");
  machine::reset_for_test();
}

// The view's text over the help, in lines no wider than its table, broken
// between the parts only.
TEST(StatusLine, ViewLinesBreakBetweenParts) {
  ViewNote deep = start_view();
  deep.center_x = -0.74364388703715876;
  deep.center_y = 0.13182590420531201;
  deep.half_width = -2.3e-17;
  deep.half_height = -1.725e-17;
  deep.param_re = 0.001;
  deep.refine_enabled = false;
  const std::string text = status_line::view_text(deep);
  const std::string lines = status_line::view_lines(deep, 40);
  std::string joined = lines;
  for (std::size_t at; (at = joined.find('\n')) != std::string::npos;) joined.replace(at, 1, " | ");
  EXPECT_EQ(joined, text);
  for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
    end = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, end - at);
    if (line.find(" | ") != std::string::npos) {  // a part longer than a line may stand alone
      EXPECT_LE(line.size(), 40u) << lines;
    }
    EXPECT_NE(lines.substr(at, 3), " | ") << lines;
  }
  EXPECT_EQ(status_line::view_lines(start_view(), 74), status_line::view_text(start_view()));
}

// --- the help's font -------------------------------------------------------------

TEST(TextFont, GlyphsAndTheirPlace) {
  EXPECT_EQ(text_font::glyph('\x7F'), text_font::glyph('?'));
  const text_font::Extent extent = text_font::text_extent("ab\nlonger line\n\nx");
  EXPECT_EQ(extent.columns, 11);
  EXPECT_EQ(extent.lines, 4);
  // "|" at (1, 1) in a 5 x 4 picture: its column 2 of the glyph, rows past the bottom left out.
  std::vector<std::uint32_t> pixels(20, 0);
  text_font::draw_text(pixels.data(), 5, 4, 1, 1, "|", 7);
  const std::vector<std::uint32_t> expected{0, 0, 0, 0, 0,  //
                                            0, 0, 0, 7, 0,  //
                                            0, 0, 0, 7, 0,  //
                                            0, 0, 0, 7, 0};
  EXPECT_EQ(pixels, expected);
}

// --- screenshots ---------------------------------------------------------------

struct Png {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0, colour_type = -1, bit_depth = 0;
  bool has_shape = false;  // a pHYs chunk, without a unit
  png_uint_32 across = 0, down = 0;
};

// Reads an open PNG file; libpng's errors come back by a long jump, so
// nothing here owns a resource that must be released on the way out.
bool read_png_from(std::FILE* file, Png& result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colour_type = png_get_color_type(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i)
    result.rgb.insert(result.rgb.end(), {colours[i].red, colours[i].green, colours[i].blue});
  int unit = -1;
  result.has_shape =
      png_get_pHYs(png, info, &result.across, &result.down, &unit) != 0 && unit == PNG_RESOLUTION_UNKNOWN;
  if (result.bit_depth == 8 && result.width <= 4096 && result.height <= 4096) {
    result.pixels.assign(static_cast<std::size_t>(result.width) * result.height, 0);
    std::vector<png_bytep> rows(result.height);
    for (int y = 0; y < result.height; ++y) rows[y] = result.pixels.data() + static_cast<std::size_t>(y) * result.width;
    png_read_image(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Png read_png(const std::string& path) {
  Png result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return result;
  if (!read_png_from(file, result)) result = Png{};
  std::fclose(file);
  return result;
}

class SdlScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zoomreel_shot_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
  }
  void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }
  std::string directory;
};

TEST_F(SdlScreenshot, WritesIndexedPngsUnderTheFirstFreeName) {
  screenshot::Pixels pixels{};
  for (long i = 0; i < FRAME_SIZE; ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 256);
  machine::ShownPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(255 - i % 256);

  const auto first = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(first.written) << first.error;
  EXPECT_EQ(first.path, directory + "/zoomreel_000.png");
  // A name already taken is skipped, never overwritten.
  std::FILE* taken = std::fopen((directory + "/zoomreel_001.png").c_str(), "w");
  std::fputs("mine", taken);
  std::fclose(taken);
  const auto third = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(third.written) << third.error;
  EXPECT_EQ(third.path, directory + "/zoomreel_002.png");
  struct stat info {};
  ASSERT_EQ(stat((directory + "/zoomreel_001.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4);

  const Png png = read_png(first.path);
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.rgb, std::vector<std::uint8_t>(palette.begin(), palette.end()));
  EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
  // Its pixels are 5 wide to 6 high, as on a 4:3 screen: 6 of them per unit across, 5 down.
  EXPECT_TRUE(png.has_shape);
  EXPECT_EQ(png.across, 6u);
  EXPECT_EQ(png.down, 5u);
}

// The copy at the screen's shape: 1280 x 960 square pixels under the next free
// name, each the frame's pixel under its centre.
TEST_F(SdlScreenshot, TheScaledCopyHasTheShapeOfTheScreen) {
  screenshot::Pixels pixels{};
  for (long i = 0; i < FRAME_SIZE; ++i) pixels[i] = static_cast<std::uint8_t>((i % 320) ^ (i / 320));
  const auto frame = screenshot::write_screenshot(directory, pixels, machine::ShownPalette{});
  const auto scaled =
      screenshot::write_screenshot(directory, pixels, machine::ShownPalette{}, screenshot::Shape::SCREEN);
  ASSERT_TRUE(frame.written && scaled.written) << scaled.error;
  EXPECT_EQ(scaled.path, directory + "/zoomreel_001.png");
  const Png png = read_png(scaled.path);
  ASSERT_EQ(png.width, 1280);
  ASSERT_EQ(png.height, 960);
  EXPECT_FALSE(png.has_shape);
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const int row = (2 * y + 1) * 200 / (2 * 960), column = x / 4;
      ASSERT_EQ(png.pixels[static_cast<std::size_t>(y) * 1280 + x], pixels[row * 320 + column]) << x << ", " << y;
    }
  }
}

TEST_F(SdlScreenshot, AMissingDirectoryIsReported) {
  const auto result = screenshot::write_screenshot(directory + "/gone", screenshot::Pixels{}, machine::ShownPalette{});
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.path, directory + "/gone/zoomreel_000.png");
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
