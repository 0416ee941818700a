/*
 * Turns key presses, typed text and modifier state into the codes a PC keyboard BIOS would give,
 * using constant tables and functions that keep nothing between calls. A browser's key name first
 * becomes a Key through key_from_dom_code. translate_key_down then sorts each press into a window
 * action, a keystroke or nothing, and the order of its tests decides which one wins. Printable
 * characters take the other path, through translate_text, so a press that yields neither result is
 * normal.
 */
#include "platform/machine/bios_keys.h"

#include <array>

namespace bios_keys {
namespace {

// Works because the usages of letters, function keys and keypad digits 1 to 9 are consecutive:
// key_at(Key::A, 2) is 6, the key C, though the enum has no name for it.
constexpr Key key_at(Key first, int offset) { return static_cast<Key>(static_cast<int>(first) + offset); }

// PC scan codes of the letter keys, by position (A .. Z).
constexpr std::array<std::uint8_t, 26> LETTER_SCANS = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan codes of F1, with Shift, Ctrl and Alt; F2 to F10 follow each.
constexpr std::uint8_t F1_SCAN = 0x3B;
// Each modified row is consecutive like the plain one, so one offset serves all four: F3 has
// offset 2 and gives 0x3D, 0x56, 0x60 or 0x6A.
constexpr std::uint8_t SHIFT_F1_SCAN = 0x54;
constexpr std::uint8_t CTRL_F1_SCAN = 0x5E;
constexpr std::uint8_t ALT_F1_SCAN = 0x68;
constexpr std::uint8_t TAB_SCAN = 0x0F;  // Shift+Tab gives it alone

// A key without a character: its scan code alone, with Ctrl where the BIOS
// gives Ctrl its own code (0 where it gives none).
struct ExtendedKey {
  Key key;
  std::uint8_t scan;
  std::uint8_t ctrl_scan;
};
constexpr ExtendedKey CURSOR_KEYS[] = {
    {Key::HOME, 0x47, 0x77},   {Key::UP, 0x48, 0x8D},     {Key::PAGE_UP, 0x49, 0x84}, {Key::LEFT, 0x4B, 0x73},
    {Key::RIGHT, 0x4D, 0x74},  {Key::END, 0x4F, 0x75},    {Key::DOWN, 0x50, 0x91},    {Key::PAGE_DOWN, 0x51, 0x76},
    {Key::INSERT, 0x52, 0x92}, {Key::DELETE, 0x53, 0x93},
};
// The keypad's cursor keys while Num Lock is off.
constexpr ExtendedKey KEYPAD_KEYS[] = {
    {key_at(Key::KEYPAD_1, 6), 0x47, 0x77}, {key_at(Key::KEYPAD_1, 7), 0x48, 0x8D}, {Key::KEYPAD_9, 0x49, 0x84},
    {key_at(Key::KEYPAD_1, 3), 0x4B, 0x73}, {key_at(Key::KEYPAD_1, 5), 0x4D, 0x74}, {Key::KEYPAD_1, 0x4F, 0x75},
    {key_at(Key::KEYPAD_1, 1), 0x50, 0x91}, {key_at(Key::KEYPAD_1, 2), 0x51, 0x76}, {Key::KEYPAD_0, 0x52, 0x92},
    {Key::KEYPAD_PERIOD, 0x53, 0x93},
};

// The browser's names of the keys above and of the modifier keys; the
// letters, the function keys and the keypad's digits are named by rule.
struct DomName {
  std::string_view code;
  Key key;
};
// Searched only after the rules for numbered names have failed, so "NumpadEnter" may share the
// prefix of the keypad digits.
constexpr DomName DOM_NAMES[] = {
    {"Enter", Key::ENTER},
    {"Escape", Key::ESCAPE},
    {"Backspace", Key::BACKSPACE},
    {"Tab", Key::TAB},
    {"CapsLock", Key::CAPS_LOCK},
    {"ScrollLock", Key::SCROLL_LOCK},
    {"Insert", Key::INSERT},
    {"Home", Key::HOME},
    {"PageUp", Key::PAGE_UP},
    {"Delete", Key::DELETE},
    {"End", Key::END},
    {"PageDown", Key::PAGE_DOWN},
    {"ArrowRight", Key::RIGHT},
    {"ArrowLeft", Key::LEFT},
    {"ArrowDown", Key::DOWN},
    {"ArrowUp", Key::UP},
    {"NumLock", Key::NUM_LOCK},
    {"NumpadEnter", Key::KEYPAD_ENTER},
    {"NumpadDecimal", Key::KEYPAD_PERIOD},
    {"ControlLeft", Key::LEFT_CTRL},
    {"ShiftLeft", Key::LEFT_SHIFT},
    {"AltLeft", Key::LEFT_ALT},
    {"MetaLeft", Key::LEFT_GUI},
    {"ControlRight", Key::RIGHT_CTRL},
    {"ShiftRight", Key::RIGHT_SHIFT},
    {"AltRight", Key::RIGHT_ALT},
    {"MetaRight", Key::RIGHT_GUI},
};

// Code page 437 above 127, for the characters a desktop keyboard can type.
struct Cp437 {
  char32_t unicode;
  std::uint8_t code;
};
// Ordered by code, not by Unicode value, so it has to be searched from end to end. Codes 0xB0 to
// 0xDF have no row, and translate_text drops their characters.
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

// A character leaves the second value 0 and an extended key leaves the first 0, which is how the
// two kinds are told apart.
machine::Keystroke character(std::uint8_t code) { return machine::Keystroke{code, 0}; }
machine::Keystroke extended(std::uint8_t scan) { return machine::Keystroke{0, scan}; }

// Only Ctrl selects another code; a cursor key with Shift or Alt gives its plain scan code. An
// empty result means either that the key is not in the table or that it has no code with Ctrl, and
// the caller goes on to its next test in both cases.
template <std::size_t N>
std::optional<machine::Keystroke> extended_key(const ExtendedKey (&table)[N], Key key, bool ctrl) {
  for (const ExtendedKey& entry : table) {
    if (entry.key != key) continue;
    if (ctrl) {
      if (entry.ctrl_scan == 0) return std::nullopt;
      return extended(entry.ctrl_scan);
    }
    return extended(entry.scan);
  }
  return std::nullopt;
}

bool is_between(Key key, Key first, Key last) {
  return static_cast<int>(key) >= static_cast<int>(first) && static_cast<int>(key) <= static_cast<int>(last);
}
int offset_from(Key key, Key first) { return static_cast<int>(key) - static_cast<int>(first); }

// "F1" .. "F12", "KeyA" .. "KeyZ", "Numpad0" .. "Numpad9": the number after
// the prefix, or -1.
int numbered(std::string_view code, std::string_view prefix, int lowest, int highest) {
  // substr shortens the piece when the code is shorter than the prefix, so a short name simply
  // fails to match. The match then guarantees that the next substr starts within the code.
  if (code.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view rest = code.substr(prefix.size());
  // Two digits at most keep n small, and a leading zero is refused so that "F05" does not pass for
  // F5. A single "0" must pass, for "Numpad0".
  if (rest.empty() || rest.size() > 2 || (rest.size() == 2 && rest[0] == '0')) return -1;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // The range is checked last: "F13" parses to 13 but gives -1 when the highest is 12.
  return n >= lowest && n <= highest ? n : -1;
}

}  // namespace

Key key_from_dom_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return key_at(Key::A, code[3] - 'A');
  }
  if (const int f = numbered(code, "F", 1, 12); f > 0) return key_at(Key::F1, f - 1);
  if (const int digit = numbered(code, "Numpad", 0, 9); digit >= 0) {
    // The keypad's 0 has usage 98, after 9 at 97, so it cannot be reached by an offset from 1.
    // "Numpad7" gives 89 + 6 = 95.
    return digit == 0 ? Key::KEYPAD_0 : key_at(Key::KEYPAD_1, digit - 1);
  }
  for (const DomName& name : DOM_NAMES) {
    if (name.code == code) return name.key;
  }
  return Key::NONE;
}

// The first test that matches returns, so the order is part of the result: window keys, fixed
// characters, function keys, cursor keys, keypad, then letters.
KeyDown translate_key_down(Key key, char layout_letter, Modifiers modifiers) {
  const bool shift = modifiers.shift, ctrl = modifiers.ctrl, alt = modifiers.alt;
  KeyDown result;

  // The window's own keys first.
  if (key == Key::F11 || (alt && (key == Key::ENTER || key == Key::KEYPAD_ENTER))) {
    // Must come before the switch below, which gives 13 for Enter whatever the modifiers.
    result.window_key = WindowKey::TOGGLE_FULLSCREEN;
    return result;
  }
  if (key == Key::F12) {
    result.window_key = shift ? WindowKey::SCREENSHOT_SCALED : WindowKey::SCREENSHOT;
    return result;
  }
  // Only the bare F1 is taken. With Shift, Ctrl or Alt it goes on to the function keys, so
  // Shift+F1 still gives 0x54.
  if (key == Key::F1 && !shift && !ctrl && !alt) {
    result.window_key = WindowKey::HELP;
    return result;
  }
  // Taken ahead of the function keys, so the code 0x67 for Ctrl+F10 is not produced.
  if (ctrl && key == Key::F10) {
    result.window_key = WindowKey::RELEASE_MOUSE;
    return result;
  }

  // Ctrl and Alt make no difference to these keys, and Shift matters only for Tab.
  switch (key) {
    case Key::ESCAPE:
      result.keystroke = character(27);
      return result;
    case Key::ENTER:
    case Key::KEYPAD_ENTER:
      result.keystroke = character(13);
      return result;
    case Key::BACKSPACE:
      result.keystroke = character(8);
      return result;
    case Key::TAB:
      result.keystroke = shift ? extended(TAB_SCAN) : character(9);
      return result;
    default:
      break;
  }

  // Function keys F1 to F10, with their Shift, Ctrl and Alt codes.
  if (is_between(key, Key::F1, Key::F10)) {
    // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift: Ctrl+Shift+F3 gives
    // 0x5E + 2 = 0x60.
    const std::uint8_t base = alt ? ALT_F1_SCAN : ctrl ? CTRL_F1_SCAN : shift ? SHIFT_F1_SCAN : F1_SCAN;
    result.keystroke = extended(static_cast<std::uint8_t>(base + offset_from(key, Key::F1)));
    return result;
  }

  if (auto stroke = extended_key(CURSOR_KEYS, key, ctrl)) {
    result.keystroke = stroke;
    return result;
  }
  // With Num Lock on, these keys fall through without a keystroke, since their digits come as
  // typed text; a keystroke here as well would enter them twice.
  if (!modifiers.num_lock) {
    if (auto stroke = extended_key(KEYPAD_KEYS, key, ctrl)) {
      result.keystroke = stroke;
      return result;
    }
  }

  // Alt with a letter: the letter key's scan code, by its position.
  if (alt && is_between(key, Key::A, Key::Z)) {
    // The range test keeps the index within 0 to 25. The layout's letter plays no part, so the key
    // at position A gives 0x1E even where the layout puts another letter on it.
    result.keystroke = extended(LETTER_SCANS[static_cast<std::size_t>(offset_from(key, Key::A))]);
    return result;
  }
  // Ctrl with a letter: 1 to 26, by the letter the layout puts on the key.
  if (ctrl && !alt && layout_letter >= 'a' && layout_letter <= 'z') {
    // Ctrl+C gives 'c' - 'a' + 1 = 3. The key's position is not tested, so a letter that the
    // layout puts outside the A to Z positions works too.
    result.keystroke = character(static_cast<std::uint8_t>(layout_letter - 'a' + 1));
    return result;
  }
  return result;
}

// Insert is absent although it has a bit in the shift-flag byte, because it also gives a keystroke
// of its own.
bool is_modifier_key(Key key) {
  switch (key) {
    case Key::LEFT_SHIFT:
    case Key::RIGHT_SHIFT:
    case Key::LEFT_CTRL:
    case Key::RIGHT_CTRL:
    case Key::LEFT_ALT:
    case Key::RIGHT_ALT:
    case Key::LEFT_GUI:
    case Key::RIGHT_GUI:
    case Key::MODE:
    case Key::CAPS_LOCK:
    case Key::NUM_LOCK:
    case Key::SCROLL_LOCK:
      return true;
    default:
      return false;
  }
}

// Expects text that ends in a zero byte. The lead byte tells how many continuation bytes follow,
// each adding six bits: 0xC3 0xA9 becomes 3 << 6 | 0x29 = 0xE9, which the table turns into 0x82.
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
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      // Bytes from 0xF8 up, which begin no valid sequence, end here too.
      ++p;  // a stray continuation byte: skip it
      continue;
    }
    ++p;
    bool complete = true;
    for (int i = 0; i < extra; ++i) {
      // The byte that breaks a sequence is not consumed, so it is read again as the start of the
      // next character: 0xC3 followed by 'a' still yields 'a'. The closing zero also fails this
      // test, which keeps a cut-off sequence from running past the end.
      if ((*p & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    if (!complete) continue;
    // Control characters and 127 fail this test and have no table row either, so they are dropped.
    // Enter, Tab and Backspace come from translate_key_down instead.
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

// The low four bits are keys held down and the high four are toggles: left Shift with Caps Lock on
// gives 0x02 | 0x40 = 0x42.
std::uint8_t shift_flag_byte(const ShiftState& state) {
  std::uint8_t flags = 0;
  if (state.right_shift) flags |= 0x01;
  if (state.left_shift) flags |= 0x02;
  if (state.ctrl) flags |= 0x04;
  if (state.alt) flags |= 0x08;
  if (state.scroll_lock) flags |= 0x10;
  if (state.num_lock) flags |= 0x20;
  if (state.caps_lock) flags |= 0x40;
  if (state.insert) flags |= 0x80;
  return flags;
}

}  // namespace bios_keys
