/*
 * Adapts SDL's key events to bios_keys, which does the translating. Scancodes go over by value,
 * and SDL's modifier mask is split into separate flags. Nothing is kept between calls: the Insert
 * state, which SDL's mask does not carry, comes from the caller.
 */
#include "platform/sdl/keymap.h"

namespace keymap {
namespace {

// SDL's scancodes are the keys' USB HID usages, as bios_keys::Key is.
static_assert(SDL_SCANCODE_A == static_cast<int>(bios_keys::Key::A));
// key_of casts without a table, so a differing number must stop the build. Letters and F1 to F10
// are checked at both ends of their runs.
static_assert(SDL_SCANCODE_Z == static_cast<int>(bios_keys::Key::Z));
static_assert(SDL_SCANCODE_RETURN == static_cast<int>(bios_keys::Key::ENTER));
static_assert(SDL_SCANCODE_TAB == static_cast<int>(bios_keys::Key::TAB));
static_assert(SDL_SCANCODE_CAPSLOCK == static_cast<int>(bios_keys::Key::CAPS_LOCK));
static_assert(SDL_SCANCODE_F1 == static_cast<int>(bios_keys::Key::F1));
static_assert(SDL_SCANCODE_F10 == static_cast<int>(bios_keys::Key::F10));
static_assert(SDL_SCANCODE_F12 == static_cast<int>(bios_keys::Key::F12));
static_assert(SDL_SCANCODE_SCROLLLOCK == static_cast<int>(bios_keys::Key::SCROLL_LOCK));
static_assert(SDL_SCANCODE_INSERT == static_cast<int>(bios_keys::Key::INSERT));
static_assert(SDL_SCANCODE_UP == static_cast<int>(bios_keys::Key::UP));
static_assert(SDL_SCANCODE_NUMLOCKCLEAR == static_cast<int>(bios_keys::Key::NUM_LOCK));
static_assert(SDL_SCANCODE_KP_ENTER == static_cast<int>(bios_keys::Key::KEYPAD_ENTER));
static_assert(SDL_SCANCODE_KP_1 == static_cast<int>(bios_keys::Key::KEYPAD_1));
static_assert(SDL_SCANCODE_KP_PERIOD == static_cast<int>(bios_keys::Key::KEYPAD_PERIOD));
static_assert(SDL_SCANCODE_LCTRL == static_cast<int>(bios_keys::Key::LEFT_CTRL));
static_assert(SDL_SCANCODE_RGUI == static_cast<int>(bios_keys::Key::RIGHT_GUI));
static_assert(SDL_SCANCODE_MODE == static_cast<int>(bios_keys::Key::MODE));

// There is no range check: bios_keys also receives scancodes that the checks above do not cover.
bios_keys::Key key_of(SDL_Scancode scancode) { return static_cast<bios_keys::Key>(scancode); }

}  // namespace

KeyDown translate_key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers) {
  // The keycode follows the keyboard layout, the scancode the key's position. On a French layout
  // the key at SDL_SCANCODE_Q has the keycode SDLK_a, so letter is 'a'; keycodes outside a to z
  // give 0.
  const char letter = keycode >= SDLK_a && keycode <= SDLK_z ? static_cast<char>('a' + (keycode - SDLK_a)) : 0;
  return bios_keys::translate_key_down(key_of(scancode), letter,
                                       bios_keys::Modifiers{(modifiers & KMOD_SHIFT) != 0, (modifiers & KMOD_CTRL) != 0,
                                                            (modifiers & KMOD_ALT) != 0, (modifiers & KMOD_NUM) != 0});
}

bool is_modifier_key(SDL_Scancode scancode) { return bios_keys::is_modifier_key(key_of(scancode)); }

// KMOD_ALT holds the left and right Alt bits but not KMOD_MODE, so a mask of KMOD_MODE alone
// passes, while KMOD_LCTRL alone does not.
bool text_is_for_keys(std::uint16_t modifiers) { return (modifiers & (KMOD_CTRL | KMOD_ALT)) == 0; }

std::vector<std::uint8_t> translate_text(const char* utf8) { return bios_keys::translate_text(utf8); }

std::uint8_t shift_flag_byte(std::uint16_t modifiers, bool insert_on) {
  bios_keys::ShiftState state;
  // The two shifts have separate flags, hence the one-sided masks; KMOD_CTRL below matches either
  // side.
  state.right_shift = (modifiers & KMOD_RSHIFT) != 0;
  state.left_shift = (modifiers & KMOD_LSHIFT) != 0;
  state.ctrl = (modifiers & KMOD_CTRL) != 0;
  state.alt = (modifiers & (KMOD_ALT | KMOD_MODE)) != 0;  // AltGr is the right Alt key
  state.scroll_lock = (modifiers & KMOD_SCROLL) != 0;
  state.num_lock = (modifiers & KMOD_NUM) != 0;
  state.caps_lock = (modifiers & KMOD_CAPS) != 0;
  state.insert = insert_on;
  return bios_keys::shift_flag_byte(state);
}

}  // namespace keymap
