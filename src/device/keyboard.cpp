/*
 * Forwards to the platform's keyboard; its unsigned bytes widen to 0..255, never negative.
 */
#include "device/keyboard.h"

#include "device/platform.h"

std::int16_t key_waiting() { return platform::key_waiting() ? std::int16_t{-1} : std::int16_t{0}; }

std::int16_t read_key() { return platform::read_key(); }

std::int16_t shift_flags() { return platform::shift_flags(); }
