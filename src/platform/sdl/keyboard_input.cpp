/*
 * Keeps the machine's shift-flag byte in step with the desktop's modifiers and pushes keystrokes
 * from two sources, key presses and typed text. Key events store the modifiers in Keyboard, where
 * text reads them, so events must be handled in the order they arrive.
 */
#include "platform/sdl/keyboard_input.h"

#include "platform/machine/machine.h"

namespace keyboard_input {
namespace {

void update_shift_flags(const Keyboard& keyboard) {
  machine::set_shift_flags(keymap::shift_flag_byte(keyboard.modifiers, keyboard.insert_on));
}

}  // namespace

keymap::WindowKey key_down(Keyboard& keyboard, const SDL_KeyboardEvent& event) {
  keyboard.modifiers = event.keysym.mod;
  // Auto-repeat is ignored, or holding Insert would flip the state back and forth.
  if (event.keysym.scancode == SDL_SCANCODE_INSERT && !event.repeat) keyboard.insert_on = !keyboard.insert_on;
  // Comes before the early return, so the byte is also current after a window key.
  update_shift_flags(keyboard);
  const keymap::KeyDown down = keymap::translate_key_down(event.keysym.scancode, event.keysym.sym, event.keysym.mod);
  if (down.window_key != keymap::WindowKey::NONE) return down.window_key;
  if (down.keystroke) machine::push_keystroke(*down.keystroke);
  return keymap::WindowKey::NONE;
}

void key_up(Keyboard& keyboard, const SDL_KeyboardEvent& event) {
  keyboard.modifiers = event.keysym.mod;
  update_shift_flags(keyboard);
}

void text(const Keyboard& keyboard, const char* utf8) {
  if (!keymap::text_is_for_keys(keyboard.modifiers)) return;
  for (std::uint8_t code : keymap::translate_text(utf8)) machine::push_keystroke(machine::Keystroke{code, 0});
}

void reread_modifiers(Keyboard& keyboard) {
  keyboard.modifiers = static_cast<std::uint16_t>(SDL_GetModState());
  update_shift_flags(keyboard);
}

}  // namespace keyboard_input
