// Checks that hold throughout any session, whatever the user does: the
// viewport fields are what set_viewport_size last stored whenever no strip
// render is under way, the Frame outside the viewport is black, and the
// parameter file holds whole, well-formed entries numbered 1, 2, 3 ...
// Each check returns "" when it holds, otherwise what is wrong.
#pragma once

#include <string>

namespace session_checks {

std::string viewport_fields();
std::string surround_black();
// The parameter file's text against the number of entries it must hold.
std::string parameter_file(const std::string& text, int entries);

// Installs an observer on the scripted machine that runs the first two
// checks at every moment at which they must hold, and keeps the first
// problem found (with the moment) in *problem. With trim, the machine's record
// of calls is cleared as it grows, for runs of millions of turns.
void watch(std::string* problem, bool trim = false);

}  // namespace session_checks
