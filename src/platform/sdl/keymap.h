// The keyboard BIOS's view of the desktop's keys: which key codes a key press
// or a piece of typed text gives, which keys are the window's own, and the
// shift-flag byte. Pure functions of the event's fields, so that they can be
// checked without a window; the translation itself is bios_keys', which the
// page shares.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/bios_keys.h"
#include "platform/machine/machine.h"

namespace keymap {

using WindowKey = bios_keys::WindowKey;
using KeyDown = bios_keys::KeyDown;

// A modifier key pressed by itself: it neither hides the help nor gives a
// keystroke.
bool is_modifier_key(SDL_Scancode scancode);

// A key press with the modifiers held at that moment. Character keys give
// nothing here: their codes come with the text input that follows.
KeyDown translate_key_down(SDL_Scancode scancode, SDL_Keycode keycode, std::uint16_t modifiers);

// Typed text is dropped while Ctrl or Alt is held: those keys were given at
// the key press already (AltGr, reported as the mode key, types as usual).
bool text_is_for_keys(std::uint16_t modifiers);

// The console codes of typed text (UTF-8): ASCII as it is, the characters of
// code page 437 as their codes there, anything else dropped.
std::vector<std::uint8_t> translate_text(const char* utf8);

// The BIOS shift-flag byte for the desktop's modifier state.
std::uint8_t shift_flag_byte(std::uint16_t modifiers, bool insert_on);

}  // namespace keymap
