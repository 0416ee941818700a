/*
 * Tells regular files from other kinds by the type bits of a mode, and words the refusal for those
 * others.
 */
#include "files/file_kind.h"

#include <sys/stat.h>

bool is_regular_file(mode_t mode) { return S_ISREG(mode); }

std::string not_a_file_reason(mode_t mode) {
  // A directory keeps the system's exact wording, without the suffix the other kinds get.
  if (S_ISDIR(mode)) return "Is a directory";
  const char* kind = S_ISFIFO(mode)   ? "Is a FIFO"
                     : S_ISCHR(mode)  ? "Is a character device"
                     : S_ISBLK(mode)  ? "Is a block device"
                     : S_ISSOCK(mode) ? "Is a socket"
                     : S_ISLNK(mode)  ? "Is a symbolic link"
                                      : "Is of an unknown kind";
  return std::string(kind) + ", not a regular file";
}
