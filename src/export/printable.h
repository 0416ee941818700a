// Text from files and the command line, made safe to show in a message.
#pragma once

#include <string>
#include <string_view>

// text as it may be shown on a terminal: control bytes, DEL and bytes that
// are not part of well-formed UTF-8 become \xNN (a backslash itself \\), so
// that a name or a line from a binary file can neither garble the terminal
// nor hide what it holds.
std::string printable(std::string_view text);
