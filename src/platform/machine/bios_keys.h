// The keyboard BIOS's translation of key presses, for every front end: keys
// by one neutral code, which SDL's scancodes and the browser's
// KeyboardEvent.code both name, and the key codes, window keys and the
// shift-flag byte they give. Calls no SDL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"

namespace bios_keys {

// A key by its place on the keyboard: its USB HID usage on the keyboard page,
// the number SDL's scancodes carry, except MODE (AltGr as some layouts report
// it), which has SDL's number. Only the keys the BIOS treats apart are named.
enum class Key : std::uint16_t {
  NONE = 0,
  A = 4,
  Z = 29,
  ENTER = 40,
  ESCAPE = 41,
  BACKSPACE = 42,
  TAB = 43,
  CAPS_LOCK = 57,
  F1 = 58,
  F10 = 67,
  F11 = 68,
  F12 = 69,
  SCROLL_LOCK = 71,
  INSERT = 73,
  HOME = 74,
  PAGE_UP = 75,
  DELETE = 76,
  END = 77,
  PAGE_DOWN = 78,
  RIGHT = 79,
  LEFT = 80,
  DOWN = 81,
  UP = 82,
  NUM_LOCK = 83,
  KEYPAD_ENTER = 88,
  KEYPAD_1 = 89,
  KEYPAD_9 = 97,
  KEYPAD_0 = 98,
  KEYPAD_PERIOD = 99,
  LEFT_CTRL = 224,
  LEFT_SHIFT = 225,
  LEFT_ALT = 226,
  LEFT_GUI = 227,
  RIGHT_CTRL = 228,
  RIGHT_SHIFT = 229,
  RIGHT_ALT = 230,
  RIGHT_GUI = 231,
  MODE = 257,
};

// The key a browser's KeyboardEvent.code names ("KeyA", "F5", "Numpad7",
// "ShiftLeft"), or NONE for one this table does not hold.
Key key_from_dom_code(std::string_view code);

// The window's own keys; they never reach the program.
enum class WindowKey { NONE, TOGGLE_FULLSCREEN, SCREENSHOT, SCREENSHOT_SCALED, RELEASE_MOUSE, HELP };

struct KeyDown {
  WindowKey window_key = WindowKey::NONE;
  // The keystroke for the type-ahead buffer, for a key whose code does not
  // come with the typed text: Escape, Enter, Backspace, Tab, Ctrl with a
  // letter, Alt with a letter, and keys without a character.
  std::optional<machine::Keystroke> keystroke;
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// A key press with the modifiers held at that moment. layout_letter is the
// letter the keyboard's layout puts on the key ('a' to 'z'), or 0. Character
// keys give nothing here: their codes come with the typed text.
KeyDown translate_key_down(Key key, char layout_letter, Modifiers modifiers);

// A modifier key pressed by itself: it neither hides the help nor gives a
// keystroke.
bool is_modifier_key(Key key);

// The console codes of typed text (UTF-8): ASCII as it is, the characters of
// code page 437 as their codes there, anything else dropped.
std::vector<std::uint8_t> translate_text(const char* utf8);

struct ShiftState {
  bool right_shift = false;
  bool left_shift = false;
  bool ctrl = false;
  bool alt = false;  // either Alt, or AltGr
  bool scroll_lock = false;
  bool num_lock = false;
  bool caps_lock = false;
  bool insert = false;
};

// The BIOS shift-flag byte.
std::uint8_t shift_flag_byte(const ShiftState& state);

}  // namespace bios_keys
