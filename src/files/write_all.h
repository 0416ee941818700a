// The one loop that writes a buffer whole to a file descriptor.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

// Writes all size bytes of data to fd with write_one (a write(2)), going on
// after short writes and interrupted calls. Returns 0, or the errno value of
// the failure (ENOSPC for a write that takes nothing).
template <typename Write>
int write_all_with(int fd, const void* data, std::size_t size, Write write_one) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write_one(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// write_all_with write(2) itself. Async-signal-safe: the arithmetic fault
// report writes through it from the signal handler, so it calls nothing but
// write(2) (file_system.h has the one the careful writers call).
int write_all(int fd, const void* data, std::size_t size);
