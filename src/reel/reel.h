// zoomreel-render: the keyframes of a parameter file as pictures, a zoom
// animation between them, a video of it, and the colour map the entries name.
#pragma once

#include <string>
#include <vector>

#include "reel/options.h"

inline constexpr int EXIT_REEL_FAILED = 1;  // a picture, the map or the video could not be made
inline constexpr int EXIT_REEL_USAGE = 2;   // bad options, an unreadable or unusable parameter file or colour map

// The whole tool; returns the exit status. Messages go to standard error.
int run_reel(const std::vector<std::string>& args);
