/*
 * Checks the mouse and keyboard calls against a scripted machine. A test sets the machine's row,
 * column, buttons, shift byte or keys, makes the call, and compares what comes back or what the
 * machine recorded. The machine is shared state, so the tests that touch it begin with
 * start_fresh; otherwise keys and call counts could carry over from another test.
 */
#include <gtest/gtest.h>

#include "device/keyboard.h"
#include "device/mouse.h"
#include "fresh_state.h"

namespace {

TEST(Mouse, RowsFlipAboutTwoHundred) {
  start_fresh();
  // The flip is 200 - row, not 199 - row: driver row 0 reads as 200 and row 199 as 1.
  const struct { std::int16_t row, y; } cases[] = {{0, 200}, {199, 1}, {100, 100}};
  for (const auto& c : cases) {
    scripted::machine().row = c.row;
    EXPECT_EQ(mouse_y(), c.y) << "driver row " << c.row;
  }
  scripted::machine().column = 17;
  EXPECT_EQ(mouse_x(), 17);
}

TEST(Mouse, SetPositionIsReadBackAndFlipped) {
  start_fresh();
  mouse_set_position(MOUSE_HOME_X, MOUSE_HOME_Y);
  EXPECT_EQ(mouse_x(), 160);
  EXPECT_EQ(mouse_y(), 100);
  mouse_set_position(10, 150);
  // The height 150 goes out as driver row 200 - 150 = 50; reading it back flips it again, to 150.
  EXPECT_EQ(scripted::calls_of(scripted::CallKind::POSITION_SET).back(),
            (scripted::Call{scripted::CallKind::POSITION_SET, 10, 50}));
  EXPECT_EQ(mouse_y(), 150);
}

TEST(Mouse, ButtonWords) {
  start_fresh();
  scripted::machine().buttons = 3;
  EXPECT_EQ(mouse_buttons() & 3, 3);
  scripted::machine().buttons = 4;  // middle alone: non-zero, left and right clear
  EXPECT_NE(mouse_buttons(), 0);
  EXPECT_EQ(mouse_buttons() & 3, 0);
  EXPECT_EQ(mouse_reset(), -1);
  EXPECT_EQ(scripted::count_of(scripted::CallKind::MOUSE_RESET), 1);
}

TEST(Keyboard, ExtendedKeyGivesZeroThenItsScanCode) {
  start_fresh();
  EXPECT_EQ(key_waiting(), 0);
  scripted::type_keys({0, 0x3B});  // F1
  EXPECT_EQ(key_waiting(), -1);
  EXPECT_EQ(read_key(), 0);
  // One key press still has its second code to give, so a key is still reported.
  EXPECT_EQ(key_waiting(), -1);
  EXPECT_EQ(read_key(), 0x3B);
  EXPECT_EQ(key_waiting(), 0);
}

TEST(Keyboard, ShiftFlagsLeaveTheKeysAlone) {
  start_fresh();
  scripted::type_keys({'a'});
  scripted::machine().shift = SHIFT_LEFT;
  EXPECT_NE(shift_flags() & 3, 0);
  scripted::machine().shift = SHIFT_CTRL | SHIFT_ALT;
  EXPECT_EQ(shift_flags() & 12, 12);
  EXPECT_EQ(key_waiting(), -1);
}

TEST(Keyboard, FoldingChangesOnlyCapitalLetters) {
  const struct {
    std::int16_t code, folded;
  } cases[] = {{'Q', 'q'}, {'A', 'a'}, {'Z', 'z'}, {'q', 'q'}, {27, 27},
               {0, 0},     {'@', '@'}, {'[', '['}, {200, 200}, {255, 255}};
  for (const auto& c : cases) EXPECT_EQ(fold_key(c.code), c.folded) << c.code;
}

}  // namespace
