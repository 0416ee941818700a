// A file system for tests that makes chosen calls fail: the system's own calls
// underneath, on real files in a test's folder, with every call recorded and
// the ones a test names failed with the errno value it chooses (or cut short,
// or preceded by something the test does, as another process would).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "files/file_system.h"

enum class FsCall {
  OPEN,
  CLOSE,
  WRITE,
  PREAD,
  FSTAT,
  STAT,
  LSTAT,
  READLINK,
  REALPATH,
  FCNTL,
  FLOCK,
  FDATASYNC,
  FTRUNCATE,
  FCHOWN,
  FCHMOD,
  RENAME,
  LINKAT,
  UNLINK,
  FLISTXATTR,
  FGETXATTR,
  FSETXATTR,
  FREMOVEXATTR,
};
const char* name_of(FsCall call);
void PrintTo(FsCall call, std::ostream* out);

// One call as it was made: the path it names (for a rename or a link, the
// first; `to` the second), the descriptor, the flags or operation, and the
// errno value it failed with (0: it worked).
struct FsRecord {
  FsCall call;
  std::string path = {};
  std::string to = {};
  int fd = -1;
  int flags = 0;
  int error = 0;
};

class FailingFileSystem : public FileSystem {
 public:
  // What to do to some calls of one kind: the nth of those that `matches`
  // (all of them when it is null), counted from 1, and with `onward` every
  // later one too.
  struct Rule {
    FsCall call;
    int nth = 1;
    int error = 0;  // the errno value it fails with (0: it is made)
    bool onward = false;
    std::function<bool(const FsRecord&)> matches = nullptr;
    std::function<void()> before = nullptr;  // run just before the call, as another process would act
    long short_write = -1;                   // a write: only this many bytes go in
    int seen = 0;
  };

  FailingFileSystem& add(Rule rule);
  // The nth call of this kind fails with error.
  FailingFileSystem& fail(FsCall call, int nth, int error, bool onward = false);
  // The nth call of this kind whose path ends in `suffix` fails with error.
  FailingFileSystem& fail_on(FsCall call, const std::string& suffix, int error, int nth = 1, bool onward = false);
  // The nth call of all fails with error.
  FailingFileSystem& fail_call(long nth, int error);

  std::vector<FsRecord> calls;
  // How many calls of this kind were made, and of them how many named a path
  // ending in suffix.
  int count(FsCall call, const std::string& suffix = "") const;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  int fstat(int fd, struct stat* info) override;
  int stat(const char* path, struct stat* info) override;
  int lstat(const char* path, struct stat* info) override;
  ssize_t readlink(const char* path, char* buffer, std::size_t size) override;
  char* realpath(const char* path, char* resolved) override;
  int fcntl(int fd, int command, int argument) override;
  int flock(int fd, int operation) override;
  int fdatasync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int rename(const char* from, const char* to) override;
  int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) override;
  int unlink(const char* path) override;
  ssize_t flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override;
  int fremovexattr(int fd, const char* name) override;

 private:
  // Records the call and applies the rules: the errno value to fail it with
  // (0: make it), and the bytes a write may take (-1: all).
  int decide(FsRecord record, long* short_write = nullptr);
  template <typename Result, typename Make>
  Result run(FsRecord record, Result failed, Make make);

  std::vector<Rule> rules_;
  long nth_call_ = 0;
  int nth_call_error_ = 0;
};

// Puts a file system in the system's place for as long as it lives.
class UsingFileSystem {
 public:
  explicit UsingFileSystem(FileSystem& fs) { set_file_system_for_test(&fs); }
  ~UsingFileSystem() { set_file_system_for_test(nullptr); }
  UsingFileSystem(const UsingFileSystem&) = delete;
  UsingFileSystem& operator=(const UsingFileSystem&) = delete;
};
