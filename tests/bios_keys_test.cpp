// The keyboard BIOS's translation as the page reaches it: keys named by the
// browser's KeyboardEvent.code. Expected codes are those of the PC keyboard
// BIOS; the SDL names of the same keys are checked in sdl_platform_test.cpp.
#include "platform/machine/bios_keys.h"

#include <gtest/gtest.h>

namespace {

using bios_keys::Key;
using bios_keys::Modifiers;
using bios_keys::WindowKey;

// Each name goes through key_from_dom_code alone. The refused names are near misses of real ones,
// so the match must hold for the whole name: letter case, length, number range and leading zeros
// all count.
TEST(BiosKeys, BrowserCodesNameTheKeys) {
  struct {
    const char* code;
    Key key;
  } cases[] = {
      {"KeyA", Key::A},
      {"KeyZ", Key::Z},
      {"F1", Key::F1},
      {"F10", Key::F10},
      {"F12", Key::F12},
      {"Numpad0", Key::KEYPAD_0},
      {"Numpad9", Key::KEYPAD_9},
      {"NumpadEnter", Key::KEYPAD_ENTER},
      {"ArrowUp", Key::UP},
      {"ShiftRight", Key::RIGHT_SHIFT},
      {"AltRight", Key::RIGHT_ALT},
      {"Escape", Key::ESCAPE},
      // Not keys of the table: NONE, never a neighbour.
      {"Keya", Key::NONE},
      {"KeyAA", Key::NONE},
      {"F0", Key::NONE},
      {"F13", Key::NONE},
      {"F01", Key::NONE},
      {"Numpad10", Key::NONE},
      {"Digit1", Key::NONE},
      {"", Key::NONE},
      {"Fn", Key::NONE},
  };
  for (const auto& c : cases) {
    // The checks below are the same two lines for every case, so the trace is what tells a
    // failure's key.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(bios_keys::key_from_dom_code(c.code), c.key);
  }
}

// A press takes two steps: the browser's name becomes a Key, then translate_key_down turns the
// key, letter and modifiers into a keystroke or a window key.
TEST(BiosKeys, BrowserKeysGiveTheBiosCodes) {
  struct {
    const char* code;
    // The letter the layout types, 0 where none is given. It decides over the key's place: KeyY
    // typing 'z' with Ctrl gives 26, z's number in the alphabet, where y would give 25.
    char letter;
    // By the codes expected, the first three flags are Shift, Ctrl and Alt: F10 gives 0x5D, F4
    // 0x61 and F10 0x71. The fourth takes the keystroke away from Numpad7.
    Modifiers modifiers;
    int character;  // -1: no keystroke
    // Compared only where a keystroke is expected; beside a character of 0 it is what tells the
    // keys apart.
    int scan;
    WindowKey window_key;
  } cases[] = {
      {"Escape", 0, {}, 27, 0, WindowKey::NONE},
      {"NumpadEnter", 0, {}, 13, 0, WindowKey::NONE},
      {"F3", 0, {}, 0, 0x3D, WindowKey::NONE},
      {"F10", 0, {true, false, false, false}, 0, 0x5D, WindowKey::NONE},
      {"F4", 0, {false, true, false, false}, 0, 0x61, WindowKey::NONE},
      {"F10", 0, {false, false, true, false}, 0, 0x71, WindowKey::NONE},
      {"Tab", 0, {true, false, false, false}, 0, 0x0F, WindowKey::NONE},
      {"KeyW", 0, {false, false, true, false}, 0, 0x11, WindowKey::NONE},
      {"KeyY", 'z', {false, true, false, false}, 26, 0, WindowKey::NONE},  // a German layout
      {"PageDown", 0, {false, true, false, false}, 0, 0x76, WindowKey::NONE},
      {"Numpad7", 0, {}, 0, 0x47, WindowKey::NONE},
      {"Numpad7", 0, {false, false, false, true}, -1, 0, WindowKey::NONE},
      {"NumpadDecimal", 0, {false, true, false, false}, 0, 0x93, WindowKey::NONE},
      {"KeyD", 0, {}, -1, 0, WindowKey::NONE},
      {"F1", 0, {}, -1, 0, WindowKey::HELP},
      {"F12", 0, {true, false, false, false}, -1, 0, WindowKey::SCREENSHOT_SCALED},
      {"NumpadEnter", 0, {false, false, true, false}, -1, 0, WindowKey::TOGGLE_FULLSCREEN},
      {"F10", 0, {false, true, false, false}, -1, 0, WindowKey::RELEASE_MOUSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const bios_keys::KeyDown down =
        bios_keys::translate_key_down(bios_keys::key_from_dom_code(c.code), c.letter, c.modifiers);
    // Checked for every case, so a key that gives a keystroke must also leave the window alone.
    EXPECT_EQ(down.window_key, c.window_key);
    if (c.character < 0) {
      EXPECT_FALSE(down.keystroke.has_value());
    } else {
      // An assertion, as reading an empty optional below would be undefined.
      ASSERT_TRUE(down.keystroke.has_value());
      EXPECT_EQ(down.keystroke->character, c.character);
      EXPECT_EQ(down.keystroke->scan, c.scan);
    }
  }
}

TEST(BiosKeys, ShiftFlagByte) {
  bios_keys::ShiftState state;
  EXPECT_EQ(bios_keys::shift_flag_byte(state), 0x00);
  state.left_shift = state.alt = true;
  // Alt is 0x08 and the left Shift 0x02, together 0x0A.
  EXPECT_EQ(bios_keys::shift_flag_byte(state), 0x0A);
  // Without this reset the two flags above would stay set and the next byte would be 0xCB.
  state = {};
  state.right_shift = state.caps_lock = state.insert = true;
  // Insert 0x80, Caps Lock 0x40 and the right Shift 0x01 add up to 0xC1.
  EXPECT_EQ(bios_keys::shift_flag_byte(state), 0xC1);
}

}  // namespace
