/*
 * Runs the shared write loop over write(2) directly, bypassing file_system() and any substitute.
 */
#include "files/write_all.h"

#include <unistd.h>

int write_all(int fd, const void* data, std::size_t size) {
  return write_all_with(fd, data, size,
                        [](int to, const void* bytes, std::size_t count) { return ::write(to, bytes, count); });
}
