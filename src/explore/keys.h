// The keyboard commands: one key per turn of the loop, after the mouse.
#pragma once

#include "explore/loop.h"

// "e" multiplies the limit by the step, only below the bound (65535 / 1.1);
// "w" divides it by the step.
inline constexpr double ITERATION_STEP = 1.1;
inline constexpr double ITERATION_BOUND = 59577.27272727273;
inline constexpr double SIZE_STEP = 1.25;
inline constexpr double LARGEST_SIZE = 321.0;
inline constexpr double SMALLEST_SIZE = 5.0;
inline constexpr double SIZE_SMALL = 40.0;
inline constexpr double SIZE_MEDIUM = 160.0;
inline constexpr double SIZE_LARGE = 320.0;

// Runs the command of loop.key_code (letters in either case). Commands never
// render: they change the view and leave a request for the next turn.
void handle_key(LoopState& loop);
