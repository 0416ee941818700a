/*
 * Each overridden call is described in an FsRecord and passed to decide(), which logs it and picks
 * an errno value to fail it with, or 0. On 0 the real FileSystem call goes ahead on its arguments;
 * otherwise errno is set and the call's failure value returned. Most overrides do this through
 * run(), while close() and write() call decide() themselves because they need more than a plain
 * choice between the two. The log in `calls` and the counters in the rules are shared by all
 * overrides, so the order of calls decides which one a rule hits.
 */
#include "failing_file_system.h"

#include <cerrno>

namespace {

bool ends_with(const std::string& text, const std::string& suffix) {
  // The size check comes first because the unsigned subtraction would wrap for a suffix longer
  // than the text, and compare() would then throw.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

const char* name_of(FsCall call) {
  // Indexed by the enumerator's value, so the names must stay in the order of FsCall: CLOSE is 1
  // and gives "close".
  static const char* const NAMES[] = {
      "open",     "close",  "write",      "pread",     "fstat",     "stat",         "lstat",  "readlink",
      "realpath", "fcntl",  "flock",      "fdatasync", "ftruncate", "fchown",       "fchmod", "rename",
      "linkat",   "unlink", "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr",
  };
  return NAMES[static_cast<int>(call)];
}

void PrintTo(FsCall call, std::ostream* out) { *out << name_of(call); }

FailingFileSystem& FailingFileSystem::add(Rule rule) {
  rules_.push_back(std::move(rule));
  return *this;
}

FailingFileSystem& FailingFileSystem::fail(FsCall call, int nth, int error, bool onward) {
  return add(Rule{.call = call, .nth = nth, .error = error, .onward = onward});
}

FailingFileSystem& FailingFileSystem::fail_on(FsCall call, const std::string& suffix, int error, int nth, bool onward) {
  // The suffix is captured by value, as the rule outlives this call. Calls recorded with a
  // descriptor and no path have an empty path, so a non-empty suffix never matches them.
  return add(Rule{.call = call, .nth = nth, .error = error, .onward = onward, .matches = [suffix](const FsRecord& r) {
                    return ends_with(r.path, suffix);
                  }});
}

FailingFileSystem& FailingFileSystem::fail_call(long nth, int error) {
  // One position is held at a time: a second fail_call replaces the first.
  nth_call_ = nth;
  nth_call_error_ = error;
  return *this;
}

int FailingFileSystem::count(FsCall call, const std::string& suffix) const {
  int n = 0;
  for (const FsRecord& r : calls) n += r.call == call && ends_with(r.path, suffix) ? 1 : 0;
  return n;
}

int FailingFileSystem::decide(FsRecord record, long* short_write) {
  // This call is not in the log yet, hence the + 1: with two calls recorded, nth_call_ 3 hits this
  // one. The initial 0 never matches.
  int error = static_cast<long>(calls.size()) + 1 == nth_call_ ? nth_call_error_ : 0;
  for (Rule& rule : rules_) {
    if (rule.call != record.call || (rule.matches && !rule.matches(record))) continue;
    // Only calls that pass the kind and the matcher are counted, so each rule numbers its own
    // calls.
    ++rule.seen;
    // With nth 2, the second match alone gets through here; with onward, the third and later ones
    // do too.
    if (rule.seen != rule.nth && !(rule.onward && rule.seen > rule.nth)) continue;
    // This runs inside the loop over rules_, so it must not add rules to this object.
    if (rule.before) rule.before();
    // The first error found stands: fail_call's beats the rules', and an earlier rule's beats a
    // later one's. Later rules still count the call.
    if (rule.error != 0 && error == 0) error = rule.error;
    if (rule.short_write >= 0 && short_write != nullptr) *short_write = rule.short_write;
  }
  // Only an injected error is recorded. The real call comes afterwards, so a failure of its own
  // leaves 0 in the log.
  record.error = error;
  calls.push_back(std::move(record));
  return error;
}

template <typename Result, typename Make>
Result FailingFileSystem::run(FsRecord record, Result failed, Make make) {
  if (const int error = decide(std::move(record))) {
    // Set after decide(), whose hooks may change errno themselves.
    errno = error;
    return failed;
  }
  return make();
}

int FailingFileSystem::open(const char* path, int flags, mode_t mode) {
  return run(FsRecord{.call = FsCall::OPEN, .path = path, .flags = flags}, -1,
             [&] { return FileSystem::open(path, flags, mode); });
}
int FailingFileSystem::close(int fd) {
  // The descriptor is closed whatever the call says, as the system does.
  const int error = decide(FsRecord{.call = FsCall::CLOSE, .fd = fd});
  // Made before errno is set, so that the real close cannot overwrite the injected value.
  const int result = FileSystem::close(fd);
  if (error == 0) return result;
  errno = error;
  return -1;
}
ssize_t FailingFileSystem::write(int fd, const void* data, std::size_t size) {
  long part = -1;
  if (const int error = decide(FsRecord{.call = FsCall::WRITE, .fd = fd}, &part)) {
    errno = error;
    return -1;
  }
  // A part of 5 for 10 bytes writes 5 and returns what the real write returns; a part of 10 or
  // more leaves the size alone.
  return FileSystem::write(fd, data, part >= 0 && static_cast<std::size_t>(part) < size ? part : size);
}
ssize_t FailingFileSystem::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return run(FsRecord{.call = FsCall::PREAD, .fd = fd}, ssize_t{-1},
             [&] { return FileSystem::pread(fd, buffer, size, offset); });
}
int FailingFileSystem::fstat(int fd, struct stat* info) {
  return run(FsRecord{.call = FsCall::FSTAT, .fd = fd}, -1, [&] { return FileSystem::fstat(fd, info); });
}
int FailingFileSystem::stat(const char* path, struct stat* info) {
  return run(FsRecord{.call = FsCall::STAT, .path = path}, -1, [&] { return FileSystem::stat(path, info); });
}
int FailingFileSystem::lstat(const char* path, struct stat* info) {
  return run(FsRecord{.call = FsCall::LSTAT, .path = path}, -1, [&] { return FileSystem::lstat(path, info); });
}
ssize_t FailingFileSystem::readlink(const char* path, char* buffer, std::size_t size) {
  return run(FsRecord{.call = FsCall::READLINK, .path = path}, ssize_t{-1},
             [&] { return FileSystem::readlink(path, buffer, size); });
}
char* FailingFileSystem::realpath(const char* path, char* resolved) {
  // The cast makes Result a char*; a bare nullptr would deduce std::nullptr_t.
  return run(FsRecord{.call = FsCall::REALPATH, .path = path}, static_cast<char*>(nullptr),
             [&] { return FileSystem::realpath(path, resolved); });
}
int FailingFileSystem::fcntl(int fd, int command, int argument) {
  return run(FsRecord{.call = FsCall::FCNTL, .fd = fd, .flags = command}, -1,
             [&] { return FileSystem::fcntl(fd, command, argument); });
}
int FailingFileSystem::flock(int fd, int operation) {
  return run(FsRecord{.call = FsCall::FLOCK, .fd = fd, .flags = operation}, -1,
             [&] { return FileSystem::flock(fd, operation); });
}
int FailingFileSystem::fdatasync(int fd) {
  return run(FsRecord{.call = FsCall::FDATASYNC, .fd = fd}, -1, [&] { return FileSystem::fdatasync(fd); });
}
int FailingFileSystem::ftruncate(int fd, off_t size) {
  return run(FsRecord{.call = FsCall::FTRUNCATE, .fd = fd}, -1, [&] { return FileSystem::ftruncate(fd, size); });
}
int FailingFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return run(FsRecord{.call = FsCall::FCHOWN, .fd = fd}, -1, [&] { return FileSystem::fchown(fd, owner, group); });
}
int FailingFileSystem::fchmod(int fd, mode_t mode) {
  return run(FsRecord{.call = FsCall::FCHMOD, .fd = fd}, -1, [&] { return FileSystem::fchmod(fd, mode); });
}
int FailingFileSystem::rename(const char* from, const char* to) {
  // fail_on and count look at `path`, the old name here; choosing by the new name takes a rule
  // whose matcher reads `to`.
  return run(FsRecord{.call = FsCall::RENAME, .path = from, .to = to}, -1,
             [&] { return FileSystem::rename(from, to); });
}
int FailingFileSystem::linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  return run(FsRecord{.call = FsCall::LINKAT, .path = from, .to = to, .flags = flags}, -1,
             [&] { return FileSystem::linkat(from_folder, from, to_folder, to, flags); });
}
int FailingFileSystem::unlink(const char* path) {
  return run(FsRecord{.call = FsCall::UNLINK, .path = path}, -1, [&] { return FileSystem::unlink(path); });
}
ssize_t FailingFileSystem::flistxattr(int fd, char* names, std::size_t size) {
  return run(FsRecord{.call = FsCall::FLISTXATTR, .fd = fd}, ssize_t{-1},
             [&] { return FileSystem::flistxattr(fd, names, size); });
}
ssize_t FailingFileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  // The attribute's name stands in `path`, so a suffix given to fail_on or count selects by
  // attribute.
  return run(FsRecord{.call = FsCall::FGETXATTR, .path = name, .fd = fd}, ssize_t{-1},
             [&] { return FileSystem::fgetxattr(fd, name, value, size); });
}
int FailingFileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return run(FsRecord{.call = FsCall::FSETXATTR, .path = name, .fd = fd, .flags = flags}, -1,
             [&] { return FileSystem::fsetxattr(fd, name, value, size, flags); });
}
int FailingFileSystem::fremovexattr(int fd, const char* name) {
  return run(FsRecord{.call = FsCall::FREMOVEXATTR, .path = name, .fd = fd}, -1,
             [&] { return FileSystem::fremovexattr(fd, name); });
}
