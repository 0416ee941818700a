#include "export/whole_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "files/file_output.h"

namespace {

// How often the file may be replaced under a waiting writer before it gives
// up and reports the file as busy.
constexpr int LOCK_ATTEMPTS = 1000;

// Copies everything fd holds into out.
int copy_all(int fd, int out) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (const int error = write_all(out, buffer, static_cast<std::size_t>(got))) return error;
    offset += got;
  }
}

// Everything fd holds, or nothing when it cannot be read.
std::optional<std::string> read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The new whole file beside the old one, renamed over it. Returns 0, or the
// reason it could not be done; then nothing has changed.
int replace_whole(int fd, const struct stat& old, const char* path, std::string_view bytes) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return errno;
  const std::string target = resolved;
  const auto slash = target.rfind('/');
  // Used only under the lock, so one name serves.
  const std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".writing";

  FileBeside out;
  if (const int error = out.open(target, temp, 0600, FileBeside::Naming::UNNAMED_FIRST)) return error;
  int error = copy_all(fd, out.fd());
  if (error == 0) error = out.write(bytes);
  struct stat mine {};
  if (error == 0 && fstat(out.fd(), &mine) != 0) error = errno;
  if (error == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      fchown(out.fd(), old.st_uid, old.st_gid) != 0) {
    error = errno;
  }
  if (error == 0 && fchmod(out.fd(), old.st_mode & 07777) != 0) error = errno;
  // On the disk before it takes the name.
  if (error == 0) error = out.put_in_place(true);
  return error;
}

// Appends in place; what got in is taken back on a failure.
int append_in_place(int fd, const struct stat& old, std::string_view bytes) {
  const bool regular = S_ISREG(old.st_mode);
  int error = 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_APPEND) != 0) error = errno;
  struct stat before = old;
  if (error == 0 && regular && fstat(fd, &before) != 0) error = errno;
  if (error == 0) error = write_all(fd, bytes.data(), bytes.size());
  // A write error that only the flush finds would leave the entry in doubt.
  if (error == 0 && regular) error = flush_to_disk(fd);
  if (error != 0 && regular) {
    // The lock is still held: nobody else has appended since.
    while (ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
    }
  }
  // After the flush the bytes are in the file whatever the closing says.
  close(fd);
  return error;
}

}  // namespace

int append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before) {
  if (before != nullptr) before->reset();
  for (int attempt = 1; attempt <= LOCK_ATTEMPTS; ++attempt) {
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A file one may write but not read can still be appended to.
    if (fd < 0 && errno == EACCES) fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held {};
    if (fstat(fd, &held) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    // Without a lock two writers could each copy the same old file and one
    // entry would be lost: appending in place at least keeps both.
    if (locked != 0 || !S_ISREG(held.st_mode)) return append_in_place(fd, held, bytes);
    // Another writer may have put a new file in its place while this one
    // waited for the lock: then the lock must be taken on that one.
    struct stat named {};
    if (stat(path, &named) != 0 || !same_file(named, held)) {
      close(fd);
      continue;
    }
    const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    std::optional<std::string> old_text;
    if (before != nullptr && access == O_RDWR) old_text = read_all(fd);
    const auto told = [&](int error) {
      if (error == 0 && before != nullptr) *before = std::move(old_text);
      return error;
    };
    if (held.st_nlink == 1 && access == O_RDWR && replace_whole(fd, held, path, bytes) == 0) {
      close(fd);  // only read: its closing changes nothing
      return told(0);
    }
    return told(append_in_place(fd, held, bytes));
  }
  // Replaced under this writer again and again: appending to the file it
  // holds would put the entry into one that no longer has the name.
  return EAGAIN;
}
