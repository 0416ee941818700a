#include "export/whole_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "files/file_attributes.h"
#include "files/file_kind.h"
#include "files/file_output.h"

namespace {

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
  // Its access list and other attributes before the mode, which then sets
  // the list's mask as the old file's mode has it.
  if (error == 0) error = copy_extended_attributes(fd, out.fd());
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
    while (ftruncate(fd, before.st_size) != 0 && errno == EINTR) {}
  }
  // After the flush the bytes are in the file whatever the closing says.
  close(fd);
  return error;
}

// What append_whole returns for a name that holds no regular file: its kind.
int refusal(mode_t mode) { return S_ISDIR(mode) ? EISDIR : -static_cast<int>(mode & S_IFMT); }

// Read and write where it may be; otherwise for appending only: a file one
// may write but not read, and an append-only file, which refuses any other
// opening for writing. Never waits, whatever has taken the name.
int open_for_append(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
  return open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

// The lock that the writers who replace the file take turns under: a file of
// its own beside the real file, ".NAME.lock", which nobody ever replaces.
// Waits as long as another writer holds it (that one is appending). Returns
// its descriptor, or -1 where it cannot be had (a folder one may not create
// it in, a file system without locks, something else under its name).
int take_lock_beside(const std::string& target) {
  const auto slash = target.rfind('/');
  const std::string lock = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
  // Open for writing where it may be (a network file system locks only
  // those); reading is enough elsewhere, so that writers who may not write
  // the lock file still share it. No link planted under its name is followed.
  const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(lock.c_str(), O_RDWR | flags, 0666);
  if (fd < 0 && errno == EACCES) fd = open(lock.c_str(), O_RDONLY | flags, 0666);
  if (fd < 0) return -1;
  struct stat held {};
  int locked = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) ? 1 : 0;
  while (locked == 1 && flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) locked = 0;
  }
  if (locked == 1) return fd;
  close(fd);
  return -1;
}

// The append itself, under a lock on the file as well: writers without the
// lock file take turns with everyone through it, appending in place. A file
// replaced while this writer waited for its lock is opened again: every
// such turn is another writer's finished append.
int append_taking_turns(const char* path, bool may_replace, std::string_view bytes,
                        std::optional<std::string>* before) {
  for (;;) {
    const int fd = open_for_append(path);
    if (fd < 0) return errno;
    struct stat held {};
    const bool opened_file = fstat(fd, &held) == 0;
    if (!opened_file || !S_ISREG(held.st_mode)) {
      const int error = opened_file ? refusal(held.st_mode) : errno;
      close(fd);
      return error;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {}
    // Without any lock two writers could each copy the same old file and one
    // entry would be lost: appending in place at least keeps both.
    if (locked != 0) return append_in_place(fd, held, bytes);
    struct stat named {};
    const bool still_named = stat(path, &named) == 0;
    if (!still_named || !same_file(named, held)) {
      const int error = still_named ? 0 : errno;
      close(fd);
      if (error != 0 && error != ENOENT) return error;
      continue;  // removed or replaced: the name's file now is the one to append to
    }
    const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
    std::optional<std::string> old_text;
    if (before != nullptr && access == O_RDWR) old_text = read_all(fd);
    const auto told = [&](int error) {
      if (error == 0 && before != nullptr) *before = std::move(old_text);
      return error;
    };
    if (may_replace && held.st_nlink == 1 && access == O_RDWR && replace_whole(fd, held, path, bytes) == 0) {
      close(fd);  // only read: its closing changes nothing
      return told(0);
    }
    return told(append_in_place(fd, held, bytes));
  }
}

}  // namespace

std::string append_failure(const std::string& path, int error) {
  if (error < 0) return "cannot append to " + path + ": " + not_a_file_reason(static_cast<mode_t>(-error));
  return file_failure("append to", path, error);
}

int append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before) {
  if (before != nullptr) before->reset();
  // Looked at before it is opened: opening a FIFO or a device would wait for
  // its other end or hand the entry to it.
  struct stat named {};
  if (stat(path, &named) == 0) {
    if (!S_ISREG(named.st_mode)) return refusal(named.st_mode);
  } else if (errno != ENOENT) {
    return errno;
  }
  // Created where it is missing (the target of a dangling link included), so
  // that its real name, and with it the place of the lock, is known.
  const int created = open_for_append(path);
  if (created < 0) return errno;
  close(created);
  char resolved[PATH_MAX];
  const int lock = realpath(path, resolved) != nullptr ? take_lock_beside(resolved) : -1;
  const int error = append_taking_turns(path, lock >= 0, bytes, before);
  if (lock >= 0) close(lock);
  return error;
}
