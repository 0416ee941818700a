// The one loop that writes a buffer whole to a file descriptor.
#pragma once

#include <cstddef>

// Writes all size bytes of data to fd, going on after short writes and
// interrupted calls. Returns 0, or the errno value of the failure (ENOSPC for
// a write that takes nothing). Async-signal-safe: the arithmetic fault report
// writes through it from the signal handler, so it calls nothing but write(2).
int write_all(int fd, const void* data, std::size_t size);
