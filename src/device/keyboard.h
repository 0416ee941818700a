// The keyboard as the rest of the program uses it: the console's key codes
// and the BIOS shift flags, one service call each.
#pragma once

#include <cstdint>

inline constexpr std::int16_t KEY_ESCAPE = 27;

inline constexpr std::int16_t SHIFT_RIGHT = 1;
inline constexpr std::int16_t SHIFT_LEFT = 2;
inline constexpr std::int16_t SHIFT_CTRL = 4;
inline constexpr std::int16_t SHIFT_ALT = 8;

// Non-zero (all bits set) when a key code can be read at once.
std::int16_t key_waiting();
// The next key code 0..255; a key without a character gives 0, then its scan code.
std::int16_t read_key();
// The shift flags in the low byte.
std::int16_t shift_flags();

// Lower-case folding of a key code: only "A" to "Z" change.
inline std::int16_t fold_key(std::int16_t code) {
  return (code >= 'A' && code <= 'Z') ? static_cast<std::int16_t>(code + ('a' - 'A')) : code;
}
