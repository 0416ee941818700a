// The keys from SDL's events as the keyboard BIOS gives them: a key press
// as its codes, typed text as console codes, and the shift flag byte.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "platform/sdl/keymap.h"

namespace {

using keymap::WindowKey;

// One key press and its expected result. The character decides which checks apply: below 0 expects
// no keystroke, 0 expects an extended key known by its scan code, and above 0 expects that
// character alone.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  std::uint16_t modifiers;
  int character;  // -1: no keystroke at the key press
  // Compared only when character is 0, so the 0 in the Enter or Escape rows says nothing about the
  // scan code returned for them.
  int scan;
  WindowKey window_key;
};

// Ctrl with a letter follows the layout's keycode: the German row has the scancode of Y but the
// keycode of z, the 26th letter, and expects 26, where the position would give 25. Plain and
// shifted letters expect no keystroke here because SDL also delivers them as text, and a keystroke
// as well would enter them twice.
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
    // Names the row in any failure message, since all rows share the same assertion lines.
    SCOPED_TRACE(c.name);
    const keymap::KeyDown down = keymap::translate_key_down(c.scancode, c.keycode, c.modifiers);
    EXPECT_EQ(down.window_key, c.window_key);
    if (c.character < 0) {
      EXPECT_FALSE(down.keystroke.has_value());
    } else {
      // Must stop the test when the optional is empty, because the next lines dereference it; the
      // rows after the failing one are then not run.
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
    // Expected codes in text order; an empty list means that a character without a code is
    // dropped, not replaced.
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
  // Ctrl+A already gave code 1 at its key press, so accepting text under Ctrl could enter the key
  // a second time. Alt is refused likewise, while AltGr, reported as KMOD_MODE, is accepted.
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_LCTRL));
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_RALT));
}

TEST(SdlKeyboard, ShiftFlagByte) {
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RSHIFT, false), 0x01);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LSHIFT, false), 0x02);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LCTRL | KMOD_LALT, false), 0x0C);
  // AltGr counts as Alt in this byte: 0x04 for Ctrl plus 0x08 for Alt makes 0x0C.
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RCTRL | KMOD_MODE, false), 0x0C);
  // Scroll, Num and Caps Lock make 0x10 + 0x20 + 0x40 = 0x70; the true argument adds 0x80, the
  // BIOS Insert bit.
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_SCROLL | KMOD_NUM | KMOD_CAPS, true), 0xF0);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_NONE, false), 0x00);
}

}  // namespace
