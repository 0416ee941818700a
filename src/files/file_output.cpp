/*
 * Creates files exclusively and removes them again when writing or closing fails. A replacement
 * goes through open, write and put_in_place, in that order. Meanwhile fd_ and named_ record what
 * is still held, a descriptor and a directory entry, so that abandon can undo just that at any
 * stage.
 */
#include "files/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string file_failure(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

int flush_to_disk(int fd) {
  if (fdatasync(fd) == 0) return 0;
  const int error = errno;
  return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

CreateResult create_whole(const std::string& path, std::string_view data, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {errno, CreateResult::Step::OPEN};
  CreateResult result;
  if (const int error = write_all(fd, data.data(), data.size())) result = {error, CreateResult::Step::WRITE};
  // Closing can report a write error that was delayed; it is recorded only when the write
  // succeeded, so the first failure is the one returned.
  if (close(fd) != 0 && result.error == 0) result = {errno, CreateResult::Step::CLOSE};
  if (result.error != 0) unlink(path.c_str());  // it was ours: take back the partial file
  return result;
}

FileBeside::~FileBeside() { abandon(); }

// Resets each member once it is released, so a repeated call does nothing.
void FileBeside::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (named_) unlink(temporary_.c_str());
  named_ = false;
}

int FileBeside::open(const std::string& target, const std::string& temporary, mode_t mode, Naming naming) {
  abandon();
  target_ = target;
  temporary_ = temporary;
  if (naming == Naming::UNNAMED_FIRST) {
    const auto slash = target.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "out/a.txt" gives "out".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
  }
  // A name left behind by a process killed at the wrong moment is simply
  // replaced; the exclusive create follows no link planted there.
  unlink(temporary_.c_str());
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  named_ = true;
  return 0;
}

int FileBeside::put_in_place(bool flush) {
  if (fd_ < 0) return EBADF;
  int error = flush ? flush_to_disk(fd_) : 0;
  if (error == 0 && !named_) {
    unlink(temporary_.c_str());
    // An unnamed file has no path to rename, so it is first linked under the temporary name
    // through its /proc entry; AT_SYMLINK_FOLLOW links the file behind that entry, not the entry
    // itself. linkat replaces nothing, hence the unlink before it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    } else {
      named_ = true;
    }
  }
  const int fd = fd_;
  // Cleared before closing, so that abandon cannot close the same number a second time.
  fd_ = -1;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error == 0) {
    named_ = false;  // the name is the target's now
  } else {
    abandon();
  }
  return error;
}
