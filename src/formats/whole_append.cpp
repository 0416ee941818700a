#include "formats/whole_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>

#include "files/file_attributes.h"
#include "files/file_kind.h"
#include "files/file_output.h"
#include "files/file_system.h"

namespace {

// Copies everything fd holds into out.
int copy_all(FileSystem& fs, int fd, int out) {
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = fs.pread(fd, buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (const int error = write_all(fs, out, buffer, static_cast<std::size_t>(got))) return error;
    offset += got;
  }
}

// Everything fd holds, or nothing when it cannot be read.
std::optional<std::string> read_all(FileSystem& fs, int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = fs.pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string folder_of(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// ".NAME<suffix>" beside the file `target` names: the lock, and the new file
// before it takes the name (used only under the lock, so one name serves).
std::string hidden_beside(const std::string& target, const char* suffix) {
  const auto slash = target.rfind('/');
  return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + suffix;
}

// The name of the file that path leads to, every symbolic link on the way
// followed, whether that file exists yet or not (the target of a dangling
// link, or path itself in its folder): the place of its lock. Empty where it
// cannot be known. Creates nothing.
std::string real_name(FileSystem& fs, const char* path) {
  std::string name = path;
  char resolved[PATH_MAX];
  for (int links = 0; links < 40; ++links) {  // the system's own limit on a chain of links
    if (fs.realpath(name.c_str(), resolved) != nullptr) return resolved;
    if (errno != ENOENT) return {};
    const std::string folder = folder_of(name);
    const std::string last = name.substr(name.rfind('/') + 1);
    struct stat info {};
    if (fs.lstat(name.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return {};
      char target[PATH_MAX];
      const ssize_t length = fs.readlink(name.c_str(), target, sizeof target - 1);
      if (length < 0) return {};
      target[length] = '\0';
      name = target[0] == '/' ? std::string(target) : folder + "/" + target;
      continue;  // a dangling link: where it points
    }
    if (errno != ENOENT || last.empty() || last == "." || last == "..") return {};
    if (fs.realpath(folder.c_str(), resolved) == nullptr) return {};
    const std::string real_folder = resolved;
    return (real_folder == "/" ? real_folder : real_folder + "/") + last;
  }
  return {};
}

// Takes the exclusive lock on fd, waiting while another writer holds it: with
// `wait`, by trying again between the caller's rests until it comes or the
// caller gives up. Returns 0, ECANCELED for a wait given up, or the errno
// value of the failure (a file system without locks).
int take_turn(FileSystem& fs, int fd, const LockWait* wait) {
  if (wait == nullptr) {
    while (fs.flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }
  bool waited = false;
  for (;;) {
    if (fs.flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (!waited && wait->began) wait->began();
    waited = true;
    if (!wait->keep_waiting || !wait->keep_waiting()) return ECANCELED;
  }
  if (waited && wait->ended) wait->ended();
  return 0;
}

// The new whole file beside the old one, renamed over it. Returns 0, or the
// reason it could not be done; then nothing has changed.
int replace_whole(FileSystem& fs, int fd, const struct stat& old, const char* path, std::string_view bytes) {
  char resolved[PATH_MAX];
  if (fs.realpath(path, resolved) == nullptr) return errno;
  const std::string target = resolved;
  const std::string temp = hidden_beside(target, ".writing");

  FileBeside out;
  if (const int error = out.open(target, temp, 0600, FileBeside::Naming::UNNAMED_FIRST)) return error;
  int error = copy_all(fs, fd, out.fd());
  if (error == 0) error = out.write(bytes);
  struct stat mine {};
  if (error == 0 && fs.fstat(out.fd(), &mine) != 0) error = errno;
  if (error == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
      fs.fchown(out.fd(), old.st_uid, old.st_gid) != 0) {
    error = errno;
  }
  // Its access list and other attributes before the mode, which then sets
  // the list's mask as the old file's mode has it.
  if (error == 0) error = copy_extended_attributes(fd, out.fd());
  if (error == 0 && fs.fchmod(out.fd(), old.st_mode & 07777) != 0) error = errno;
  // On the disk before it takes the name.
  if (error == 0) error = out.put_in_place(true);
  return error;
}

// A file that is not there yet, made whole under the lock: written unnamed
// (or under its temporary name) and given its name only once it holds every
// byte, so that a writer killed meanwhile leaves nothing. Returns 0, or the
// errno value of what stopped it (EEXIST: a writer without the lock file
// made it meanwhile); then nothing is there of it.
int create_new_whole(const std::string& real, std::string_view bytes) {
  const std::string temp = hidden_beside(real, ".writing");
  FileBeside out;
  if (const int error = out.open(real, temp, 0666, FileBeside::Naming::UNNAMED_FIRST)) return error;
  const int error = out.write(bytes);
  return error != 0 ? error : out.put_in_place_new(true);
}

// Appends in place; what got in is taken back on a failure.
int append_in_place(FileSystem& fs, int fd, const struct stat& old, std::string_view bytes) {
  const bool regular = S_ISREG(old.st_mode);
  int error = 0;
  const int flags = fs.fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fs.fcntl(fd, F_SETFL, flags | O_APPEND) != 0) error = errno;
  struct stat before = old;
  if (error == 0 && regular && fs.fstat(fd, &before) != 0) error = errno;
  if (error == 0) error = write_all(fs, fd, bytes.data(), bytes.size());
  // A write error that only the flush finds would leave the entry in doubt.
  if (error == 0 && regular) error = flush_to_disk(fd);
  if (error != 0 && regular) {
    // The lock is still held: nobody else has appended since.
    while (fs.ftruncate(fd, before.st_size) != 0 && errno == EINTR) {}
  }
  // After the flush the bytes are in the file whatever the closing says.
  fs.close(fd);
  return error;
}

// The outcome for a name that holds no regular file: its kind, in words.
Outcome refusal(const std::string& path, mode_t mode) {
  if (S_ISDIR(mode)) return Outcome::failed(file_failure("append to", path, EISDIR), EISDIR);
  return Outcome::failed("cannot append to " + path + ": " + not_a_file_reason(mode));
}

Outcome failure(const std::string& path, int error) {
  if (error == ECANCELED) return Outcome::failed(std::string(), ECANCELED);
  return Outcome::failed(file_failure("append to", path, error), error);
}

// Read and write where it may be; otherwise for appending only: a file one
// may write but not read, and an append-only file, which refuses any other
// opening for writing. Never waits, whatever has taken the name.
int open_for_append(FileSystem& fs, const char* path) {
  const int fd = fs.open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
  return fs.open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
}

// The lock that the writers who replace the file take turns under: a file of
// its own beside the real file, ".NAME.lock", which nobody ever replaces.
// Waits as long as another writer holds it (that one is appending), or as
// long as `wait` says. Returns its descriptor, -1 where it cannot be had (a
// folder one may not create it in, a file system without locks, something
// else under its name), or -2 for a wait given up.
int take_lock_beside(FileSystem& fs, const std::string& target, const LockWait* wait) {
  const std::string lock = hidden_beside(target, ".lock");
  // Open for writing where it may be (a network file system locks only
  // those); reading is enough elsewhere, so that writers who may not write
  // the lock file still share it. No link planted under its name is followed.
  const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = fs.open(lock.c_str(), O_RDWR | flags, 0666);
  if (fd < 0 && errno == EACCES) fd = fs.open(lock.c_str(), O_RDONLY | flags, 0666);
  if (fd < 0) return -1;
  struct stat held {};
  const int error = fs.fstat(fd, &held) == 0 && S_ISREG(held.st_mode) ? take_turn(fs, fd, wait) : EINVAL;
  if (error == 0) return fd;
  fs.close(fd);
  return error == ECANCELED ? -2 : -1;
}

// The append itself, under a lock on the file as well: writers without the
// lock file take turns with everyone through it, appending in place. A file
// replaced while this writer waited for its lock is opened again: every
// such turn is another writer's finished append.
Outcome append_taking_turns(FileSystem& fs, const char* path, const std::string& real, bool may_replace,
                            std::string_view bytes, std::optional<std::string>* before, const LockWait* wait) {
  struct stat there {};
  // Where it cannot be made so (no hard links, say) it is made as before.
  if (may_replace && fs.stat(path, &there) != 0 && errno == ENOENT && create_new_whole(real, bytes) == 0) {
    if (before != nullptr) *before = std::string();
    return {};
  }
  for (;;) {
    const int fd = open_for_append(fs, path);
    if (fd < 0) return failure(path, errno);
    struct stat held {};
    const bool opened_file = fs.fstat(fd, &held) == 0;
    if (!opened_file || !S_ISREG(held.st_mode)) {
      const int error = errno;
      fs.close(fd);
      return opened_file ? refusal(path, held.st_mode) : failure(path, error);
    }
    const int locked = take_turn(fs, fd, wait);
    if (locked == ECANCELED) {
      fs.close(fd);
      return failure(path, ECANCELED);
    }
    // Without any lock two writers could each copy the same old file and one
    // entry would be lost: appending in place at least keeps both.
    if (locked != 0) {
      const int error = append_in_place(fs, fd, held, bytes);
      return error == 0 ? Outcome() : failure(path, error);
    }
    struct stat named {};
    const bool still_named = fs.stat(path, &named) == 0;
    if (!still_named || !same_file(named, held)) {
      const int error = still_named ? 0 : errno;
      fs.close(fd);
      if (error != 0 && error != ENOENT) return failure(path, error);
      continue;  // removed or replaced: the name's file now is the one to append to
    }
    const int access = fs.fcntl(fd, F_GETFL, 0) & O_ACCMODE;
    std::optional<std::string> old_text;
    if (before != nullptr && access == O_RDWR) old_text = read_all(fs, fd);
    int error = 0;
    if (may_replace && held.st_nlink == 1 && access == O_RDWR && replace_whole(fs, fd, held, path, bytes) == 0) {
      fs.close(fd);  // only read: its closing changes nothing
    } else {
      error = append_in_place(fs, fd, held, bytes);
    }
    if (error != 0) return failure(path, error);
    if (before != nullptr) *before = std::move(old_text);
    return {};
  }
}

}  // namespace

Outcome append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before,
                     const LockWait* wait) {
  FileSystem& fs = file_system();
  if (before != nullptr) before->reset();
  // Looked at before it is opened: opening a FIFO or a device would wait for
  // its other end or hand the entry to it.
  struct stat named {};
  if (fs.stat(path, &named) == 0) {
    if (!S_ISREG(named.st_mode)) return refusal(path, named.st_mode);
  } else if (errno != ENOENT) {
    return failure(path, errno);
  }
  // The lock goes beside the file the name leads to, which may not exist yet:
  // it is made only once the lock is held, and whole, so that a writer
  // killed while it waits, or while it writes, leaves nothing under the name.
  const std::string real = real_name(fs, path);
  const int lock = real.empty() ? -1 : take_lock_beside(fs, real, wait);
  if (lock == -2) return failure(path, ECANCELED);
  Outcome outcome = append_taking_turns(fs, path, real, lock >= 0, bytes, before, wait);
  if (lock >= 0) fs.close(lock);
  return outcome;
}
