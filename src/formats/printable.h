// Text from files and the command line, made safe to show in a message.
#pragma once

#include <string>
#include <string_view>

// text as it may be shown on a terminal: control bytes, DEL, bytes that are
// not part of well-formed UTF-8 and the bytes of characters that show nothing
// (C1 controls, the byte-order mark, zero-width and direction marks) become
// \xNN (a backslash itself \\), so that a name or a line from a binary file
// can neither garble the terminal nor hide what it holds.
std::string printable(std::string_view text);
