#include "files/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/file_system.h"

std::string file_failure(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " " + path + ": " + std::strerror(error);
}

int flush_to_disk(int fd) {
  if (file_system().fdatasync(fd) == 0) return 0;
  const int error = errno;
  return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

CreateResult create_whole(const std::string& path, std::string_view data, mode_t mode) {
  FileSystem& fs = file_system();
  const int fd = fs.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return {errno, CreateResult::Step::OPEN};
  CreateResult result;
  if (const int error = write_all(fs, fd, data.data(), data.size())) result = {error, CreateResult::Step::WRITE};
  if (fs.close(fd) != 0 && result.error == 0) result = {errno, CreateResult::Step::CLOSE};
  if (result.error != 0) fs.unlink(path.c_str());  // it was ours: take back the partial file
  return result;
}

FileBeside::~FileBeside() { abandon(); }

void FileBeside::abandon() {
  FileSystem& fs = file_system();
  if (fd_ >= 0) fs.close(fd_);
  fd_ = -1;
  if (named_) fs.unlink(temporary_.c_str());
  named_ = false;
}

int FileBeside::open(const std::string& target, const std::string& temporary, mode_t mode, Naming naming) {
  abandon();
  FileSystem& fs = file_system();
  target_ = target;
  temporary_ = temporary;
  if (naming == Naming::UNNAMED_FIRST) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    fd_ = fs.open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
  }
  // A name left behind by a process killed at the wrong moment is simply
  // replaced; the exclusive create follows no link planted there.
  fs.unlink(temporary_.c_str());
  fd_ = fs.open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  named_ = true;
  return 0;
}

int FileBeside::write(std::string_view bytes) { return write_all(file_system(), fd_, bytes.data(), bytes.size()); }

int FileBeside::put_in_place(bool flush) { return place(flush, true); }

int FileBeside::put_in_place_new(bool flush) { return place(flush, false); }

int FileBeside::place(bool flush, bool replace) {
  if (fd_ < 0) return EBADF;
  FileSystem& fs = file_system();
  int error = flush ? flush_to_disk(fd_) : 0;
  bool placed = false;  // the file has the target's name
  if (error == 0 && !named_) {
    // An unnamed file is given a name: the temporary one to be renamed over
    // the target, or for a new file the target's own, which fails on a name
    // that is taken.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const std::string& name = replace ? temporary_ : target_;
    if (replace) fs.unlink(temporary_.c_str());
    if (fs.linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    } else {
      named_ = replace;
      placed = !replace;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (fs.close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && !placed && replace && fs.rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error == 0 && !placed && !replace) {
    // A second name that fails on one taken, then the temporary one dropped.
    if (fs.linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), 0) != 0) {
      error = errno;
    } else {
      fs.unlink(temporary_.c_str());
    }
  }
  if (error == 0) {
    named_ = false;  // the name is the target's now
  } else {
    if (placed) fs.unlink(target_.c_str());  // given its name, then not closed whole
    abandon();
  }
  return error;
}
