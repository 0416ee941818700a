// The keyframe entries of the animation parameter file "zoomreel.par".
#pragma once

#include <string>

inline constexpr const char* PARAMETER_FILE = "zoomreel.par";

// The four-line entry for the current view under the given number, lines
// ending in CR LF.
std::string keyframe_entry(int number);

// Appends the current view as the next numbered entry to "zoomreel.par" in
// the current directory. The entry is appended whole or not at all; when it
// cannot be, one line on standard error says why and the numbering does not
// advance. The screen is unchanged either way.
void export_keyframe();
