// What the program says about a name that is there but is no regular file.
#pragma once

#include <sys/types.h>

#include <string>

// Whether st_mode is that of a regular file: the only kind a parameter file,
// a picture or a video can be read from or written to. A FIFO or a device
// would block the program or swallow what it writes.
bool is_regular_file(mode_t mode);

// The reason, in the words of the system's own failures ("Is a directory"),
// why a name of this kind cannot be read or written as a file: "Is a FIFO,
// not a regular file", "Is a character device, not a regular file" and so on.
std::string not_a_file_reason(mode_t mode);
