/*
 * Repeats the write until no byte remains: when 4 of 10 bytes are taken, the next call offers the
 * other 6.
 */
#include "files/write_all.h"

#include <unistd.h>

#include <cerrno>

int write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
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
