// The mouse as the rest of the program uses it: columns as the driver reports
// them, rows flipped about 200 so that y grows upward. Each call is one
// driver call; nothing is remembered between calls.
#pragma once

#include <cstdint>

inline constexpr std::int16_t MOUSE_HOME_X = 160;
inline constexpr std::int16_t MOUSE_HOME_Y = 100;

inline constexpr std::int16_t MOUSE_LEFT = 1;
inline constexpr std::int16_t MOUSE_RIGHT = 2;

std::int16_t mouse_reset();
std::int16_t mouse_buttons();
std::int16_t mouse_x();
std::int16_t mouse_y();
void mouse_set_position(std::int16_t x, std::int16_t y);
