// The desktop's keyboard as the keyboard BIOS sees it: key presses and typed
// text become keystrokes in the type-ahead buffer, the modifiers the
// shift-flag byte. The window's own keys are handed back to the window.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "platform/sdl/keymap.h"

namespace keyboard_input {

struct Keyboard {
  std::uint16_t modifiers = 0;  // as of the last key event
  bool insert_on = false;
};

// A key press: its keystroke goes to the type-ahead buffer, unless it is one
// of the window's own keys, which is returned (NONE otherwise).
keymap::WindowKey key_down(Keyboard& keyboard, const SDL_KeyboardEvent& event);
void key_up(Keyboard& keyboard, const SDL_KeyboardEvent& event);
// Typed text: its characters go to the type-ahead buffer.
void text(const Keyboard& keyboard, const char* utf8);
// Takes the modifiers as the desktop has them now (the focus came or went,
// and key events may have been missed).
void reread_modifiers(Keyboard& keyboard);

}  // namespace keyboard_input
