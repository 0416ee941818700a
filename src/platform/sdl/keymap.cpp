/*
 * Translates SDL key events and UTF-8 text into keyboard BIOS codes. A key press is tested against
 * the window's own keys first, then fixed control characters, function keys, cursor and keypad
 * keys, and last Alt or Ctrl with a letter; the first match wins, so the order of the tests
 * matters. Keys that match nothing give no keystroke, and their characters come through
 * translate_text instead. Modifiers are passed in with each call, and nothing is remembered
 * between calls.
 */
#include "platform/sdl/keymap.h"

#include <array>

namespace keymap {
namespace {

// PC scan codes of the letter keys, by position (SDL_SCANCODE_A .. Z).
constexpr std::array<std::uint8_t, 26> LETTER_SCANS = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// A key without a character: its scan code alone, with Ctrl where the BIOS
// gives Ctrl its own code (0 where it gives none).
struct ExtendedKey {
  SDL_Scancode scancode;
  std::uint8_t scan;
  std::uint8_t ctrl_scan;
};
constexpr ExtendedKey CURSOR_KEYS[] = {
    {SDL_SCANCODE_HOME, 0x47, 0x77},   {SDL_SCANCODE_UP, 0x48, 0x8D},       {SDL_SCANCODE_PAGEUP, 0x49, 0x84},
    {SDL_SCANCODE_LEFT, 0x4B, 0x73},   {SDL_SCANCODE_RIGHT, 0x4D, 0x74},    {SDL_SCANCODE_END, 0x4F, 0x75},
    {SDL_SCANCODE_DOWN, 0x50, 0x91},   {SDL_SCANCODE_PAGEDOWN, 0x51, 0x76}, {SDL_SCANCODE_INSERT, 0x52, 0x92},
    {SDL_SCANCODE_DELETE, 0x53, 0x93},
};
// The keypad's cursor keys while Num Lock is off.
constexpr ExtendedKey KEYPAD_KEYS[] = {
    {SDL_SCANCODE_KP_7, 0x47, 0x77},      {SDL_SCANCODE_KP_8, 0x48, 0x8D}, {SDL_SCANCODE_KP_9, 0x49, 0x84},
    {SDL_SCANCODE_KP_4, 0x4B, 0x73},      {SDL_SCANCODE_KP_6, 0x4D, 0x74}, {SDL_SCANCODE_KP_1, 0x4F, 0x75},
    {SDL_SCANCODE_KP_2, 0x50, 0x91},      {SDL_SCANCODE_KP_3, 0x51, 0x76}, {SDL_SCANCODE_KP_0, 0x52, 0x92},
    {SDL_SCANCODE_KP_PERIOD, 0x53, 0x93},
};

// Code page 437 above 127, for the characters a desktop keyboard can type.
struct Cp437 {
  char32_t unicode;
  std::uint8_t code;
};
constexpr Cp437 CP437[] = {
    {0xC7, 0x80},   {0xFC, 0x81},   {0xE9, 0x82},   {0xE2, 0x83},   {0xE4, 0x84},   {0xE0, 0x85},   {0xE5, 0x86},
    {0xE7, 0x87},   {0xEA, 0x88},   {0xEB, 0x89},   {0xE8, 0x8A},   {0xEF, 0x8B},   {0xEE, 0x8C},   {0xEC, 0x8D},
    {0xC4, 0x8E},   {0xC5, 0x8F},   {0xC9, 0x90},   {0xE6, 0x91},   {0xC6, 0x92},   {0xF4, 0x93},   {0xF6, 0x94},
    {0xF2, 0x95},   {0xFB, 0x96},   {0xF9, 0x97},   {0xFF, 0x98},   {0xD6, 0x99},   {0xDC, 0x9A},   {0xA2, 0x9B},
    {0xA3, 0x9C},   {0xA5, 0x9D},   {0x20A7, 0x9E}, {0x192, 0x9F},  {0xE1, 0xA0},   {0xED, 0xA1},   {0xF3, 0xA2},
    {0xFA, 0xA3},   {0xF1, 0xA4},   {0xD1, 0xA5},   {0xAA, 0xA6},   {0xBA, 0xA7},   {0xBF, 0xA8},   {0x2310, 0xA9},
    {0xAC, 0xAA},   {0xBD, 0xAB},   {0xBC, 0xAC},   {0xA1, 0xAD},   {0xAB, 0xAE},   {0xBB, 0xAF},   {0x3B1, 0xE0},
    {0xDF, 0xE1},   {0x393, 0xE2},  {0x3C0, 0xE3},  {0x3A3, 0xE4},  {0x3C3, 0xE5},  {0xB5, 0xE6},   {0x3C4, 0xE7},
    {0x3A6, 0xE8},  {0x398, 0xE9},  {0x3A9, 0xEA},  {0x3B4, 0xEB},  {0x221E, 0xEC}, {0x3C6, 0xED},  {0x3B5, 0xEE},
    {0x2229, 0xEF}, {0x2261, 0xF0}, {0xB1, 0xF1},   {0x2265, 0xF2}, {0x2264, 0xF3}, {0x2320, 0xF4}, {0x2321, 0xF5},
    {0xF7, 0xF6},   {0x2248, 0xF7}, {0xB0, 0xF8},   {0x2219, 0xF9}, {0xB7, 0xFA},   {0x221A, 0xFB}, {0x207F, 0xFC},
    {0xB2, 0xFD},   {0x25A0, 0xFE}, {0xA0, 0xFF},
};

// The scan code stays 0 even for keys that have one, such as Escape; only the character is passed
// on.
machine::Keystroke character(std::uint8_t code) { return machine::Keystroke{code, 0}; }
// The character code 0 marks the keystroke as one whose meaning is in the scan code.
machine::Keystroke extended(std::uint8_t scan) { return machine::Keystroke{0, scan}; }

// Looks a key up by its physical position. Home gives 0x47, or 0x77 with Ctrl. An empty result
// means either that the table lacks the key or that Ctrl has no code for it, and the caller then
// goes on to its later tests.
std::optional<machine::Keystroke> extended_key(const ExtendedKey* table, std::size_t count, SDL_Scancode scancode,
                                               bool ctrl) {
  for (std::size_t i = 0; i < count; ++i) {
    if (table[i].scancode != scancode) continue;
    if (ctrl) {
      if (table[i].ctrl_scan == 0) return std::nullopt;
      return extended(table[i].ctrl_scan);
    }
    return extended(table[i].scan);
  }
  return std::nullopt;
}

}  // namespace

// Fills in at most one of window_key and keystroke. A result with neither is normal for a plain
// letter or digit, whose character arrives as text.
KeyDown translate_key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers) {
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  KeyDown result;

  // The window's own keys first.
  if (scancode == SDL_SCANCODE_F11) {
    result.window_key = WindowKey::TOGGLE_FULLSCREEN;
    return result;
  }
  // Has to come before the switch below, which would turn Alt+Enter into a plain 13.
  if (alt && (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER)) {
    result.window_key = WindowKey::TOGGLE_FULLSCREEN;
    return result;
  }
  if (scancode == SDL_SCANCODE_F12) {
    result.window_key = shift ? WindowKey::SCREENSHOT_SCALED : WindowKey::SCREENSHOT;
    return result;
  }
  // Only a bare F1 is taken for help; with Shift, Ctrl or Alt it goes on to the function keys, so
  // Shift+F1 gives scan code 0x54.
  if (scancode == SDL_SCANCODE_F1 && !shift && !ctrl && !alt) {
    result.window_key = WindowKey::HELP;
    return result;
  }
  // Taken before the function keys, so Ctrl+F10 never yields a keystroke.
  if (ctrl && scancode == SDL_SCANCODE_F10) {
    result.window_key = WindowKey::RELEASE_MOUSE;
    return result;
  }

  switch (scancode) {
    case SDL_SCANCODE_ESCAPE:
      result.keystroke = character(27);
      return result;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      result.keystroke = character(13);
      return result;
    case SDL_SCANCODE_BACKSPACE:
      result.keystroke = character(8);
      return result;
    case SDL_SCANCODE_TAB:
      // Shift+Tab has no character of its own, so it is sent as a scan code.
      result.keystroke = shift ? extended(0x0F) : character(9);
      return result;
    default:
      break;
  }

  // Function keys F1 to F10, with their Shift, Ctrl and Alt codes.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    const auto n = static_cast<std::uint8_t>(scancode - SDL_SCANCODE_F1);
    // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift. Shift+F3 has n = 2 and
    // gives 0x54 + 2 = 0x56.
    const std::uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    result.keystroke = extended(static_cast<std::uint8_t>(base + n));
    return result;
  }

  // Shift and Alt make no difference here: only Ctrl selects another code.
  if (auto key = extended_key(CURSOR_KEYS, std::size(CURSOR_KEYS), scancode, ctrl)) {
    result.keystroke = key;
    return result;
  }
  // With Num Lock on, the keypad keys are left alone here, so that their digits can come as text
  // without a cursor keystroke beside them.
  if ((modifiers & KMOD_NUM) == 0) {
    if (auto key = extended_key(KEYPAD_KEYS, std::size(KEYPAD_KEYS), scancode, ctrl)) {
      result.keystroke = key;
      return result;
    }
  }

  // Alt with a letter: the letter key's scan code, by its position.
  if (alt && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    // Relies on SDL numbering the letter positions consecutively from A to Z, in the order of the
    // table. Alt+C has index 2 and gives 0x2E. Ctrl held as well changes nothing, as this test
    // comes first.
    result.keystroke = extended(LETTER_SCANS[scancode - SDL_SCANCODE_A]);
    return result;
  }
  // Ctrl with a letter: 1 to 26, by the letter the layout puts on the key.
  if (ctrl && !alt && keycode >= SDLK_a && keycode <= SDLK_z) {
    // Ctrl+C gives 'c' - 'a' + 1 = 3. The keycode follows the layout, unlike the scancode used for
    // Alt above.
    result.keystroke = character(static_cast<std::uint8_t>(keycode - SDLK_a + 1));
    return result;
  }
  return result;
}

// Counts the lock keys as modifiers too, but not Insert, although that key also drives a bit of
// the shift-flag byte.
bool is_modifier_key(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Text typed with Ctrl or Alt is refused, since translate_key_down handles those combinations.
// KMOD_MODE is not in the mask, so characters typed with AltGr pass when SDL reports it as that
// modifier.
bool text_is_for_keys(std::uint16_t modifiers) { return (modifiers & (KMOD_CTRL | KMOD_ALT)) == 0; }

// Decodes one code point at a time and appends at most one byte for each; a character that code
// page 437 lacks, such as the euro sign, is dropped without a substitute. The text must end in a
// NUL, which is what stops the loop.
std::vector<std::uint8_t> translate_text(const char* utf8) {
  std::vector<std::uint8_t> codes;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    char32_t cp;
    int extra;
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      // The lead byte keeps its low bits, and each continuation byte adds six more. For é, the
      // bytes 0xC3 0xA9 give 3, then 3 * 64 + 0x29 = 0xE9, which the table turns into 0x82.
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      ++p;  // a stray continuation byte: skip it
      continue;
    }
    ++p;
    bool complete = true;
    for (int i = 0; i < extra; ++i) {
      // The NUL at the end is no continuation byte either, so a sequence cut short never reads
      // past the text.
      if ((*p & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    // p still points at the byte that broke the sequence, so that byte is decoded afresh as a
    // possible start.
    if (!complete) continue;
    // Printable ASCII is the same in both sets. Control characters and 127 fail this test and are
    // not in the table, so they give nothing; Enter, Tab and the like come from
    // translate_key_down.
    if (cp >= 32 && cp < 127) {
      codes.push_back(static_cast<std::uint8_t>(cp));
      continue;
    }
    for (const Cp437& entry : CP437) {
      if (entry.unicode == cp) {
        codes.push_back(entry.code);
        break;
      }
    }
  }
  return codes;
}

// Packs the modifiers into the bit order that platform::shift_flags describes. Left Shift with
// Caps Lock on gives 0x02 + 0x40 = 0x42. Insert comes separately, because SDL's modifiers do not
// carry it.
std::uint8_t shift_flag_byte(std::uint16_t modifiers, bool insert_on) {
  std::uint8_t flags = 0;
  if (modifiers & KMOD_RSHIFT) flags |= 0x01;
  if (modifiers & KMOD_LSHIFT) flags |= 0x02;
  if (modifiers & KMOD_CTRL) flags |= 0x04;
  if (modifiers & (KMOD_ALT | KMOD_MODE)) flags |= 0x08;  // AltGr is the right Alt key
  if (modifiers & KMOD_SCROLL) flags |= 0x10;
  if (modifiers & KMOD_NUM) flags |= 0x20;
  if (modifiers & KMOD_CAPS) flags |= 0x40;
  if (insert_on) flags |= 0x80;
  return flags;
}

}  // namespace keymap
