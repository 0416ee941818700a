// The machine's state as the window and the program share it: the
// type-ahead buffer, the virtual mouse driver's units and its reset, how long
// a press is shown, the work clock it keeps, and a close while a save waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/platform.h"
#include "platform/machine/machine.h"
#include "platform/machine/work_clock.h"
#include "platform/sdl/mouse_input.h"

namespace {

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
  ASSERT_EQ(notes.files.size(), 1u);
  EXPECT_TRUE(notes.files[0].waiting);
  EXPECT_EQ(notes.files[0].message, wait.message);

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

}  // namespace
