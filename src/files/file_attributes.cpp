/*
 * Makes one open file's extended attributes match another's in two passes over lists of NUL-ended
 * names. The first sets each attribute of the source on the target; the second lists the target
 * afterwards and removes what the source's list lacks. The system calls go through file_system(),
 * so a substitute there can make them fail, and errors come back as errno values.
 */
#include "files/file_attributes.h"

#include <cerrno>
#include <string>
#include <vector>

#include "files/file_system.h"

namespace {

// The names of fd's attributes, each ending in a NUL. A file system without
// extended attributes has none.
int list_names(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = file_system().flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP ? 0 : errno;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = file_system().flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew in between
  }
}

// The value of one attribute; ENODATA when the file has none of that name.
int read_value(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = file_system().fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = file_system().fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

bool listed(const std::vector<char>& names, const std::string& name) {
  // Each step skips a name and its NUL: for "user.a" and "user.bc" the offset goes 0, 7, 15, and
  // 15 is the size, so the walk ends.
  for (std::size_t at = 0; at < names.size(); at += std::string(names.data() + at).size() + 1) {
    if (name == names.data() + at) return true;
  }
  return false;
}

}  // namespace

int copy_extended_attributes(int from, int to) {
  std::vector<char> names, present;
  if (const int error = list_names(from, names)) return error;
  std::string value, there;
  for (std::size_t at = 0; at < names.size(); at += std::string(names.data() + at).size() + 1) {
    const char* name = names.data() + at;
    if (const int error = read_value(from, name, value)) {
      if (error == ENODATA) continue;  // taken away in between
      return error;
    }
    if (file_system().fsetxattr(to, name, value.data(), value.size(), 0) == 0) continue;
    // Kept before read_value makes further calls that can change errno; the caller is told why the
    // set failed, not the read.
    const int error = errno;
    if (read_value(to, name, there) != 0 || there != value) return error;
  }
  if (const int error = list_names(to, present)) return error;
  for (std::size_t at = 0; at < present.size(); at += std::string(present.data() + at).size() + 1) {
    const char* name = present.data() + at;
    // ENODATA means the attribute is already gone, which is the result wanted.
    if (!listed(names, name) && file_system().fremovexattr(to, name) != 0 && errno != ENODATA) return errno;
  }
  return 0;
}
