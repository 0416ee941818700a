// The keyframe entries of the animation parameter file "zoomreel.par".
#pragma once

#include <string>

inline constexpr const char* PARAMETER_FILE = "zoomreel.par";

// The four-line entry for the current view under the given number, lines
// ending in CR LF. Where the corners, read back, would not give the view's
// centre and half extents to a millionth of the half extent, the comment of
// the first line ends in " view=<cx>/<cy>/<hw>/<hh>": the view itself, each
// value the shortest decimal that reads back as exactly that double.
std::string keyframe_entry(int number);

// The same of any view (the view's centre, half extents, limit and
// perturbation count; the rest is not written); with exact_view, the first
// line carries the view itself whether or not the corners hold it.
struct ViewState;
std::string keyframe_entry_of(const ViewState& view, int number, bool exact_view = false);

// Appends the current view as the next numbered entry to "zoomreel.par" in
// the current directory. The entry is appended whole or not at all (see
// append_whole); when it cannot be, one line on standard error says why and
// the numbering does not advance. The screen is unchanged either way. While
// another program holds the file's lock the window is told so ("waiting for
// zoomreel.par (held by another program), Escape gives up"), and Escape
// gives the entry up, which is told as a failure: "entry 3 not saved:
// zoomreel.par is held by another program".
void export_keyframe();
