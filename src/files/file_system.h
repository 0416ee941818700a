// The calls to the operating system that the careful writers make: the
// parameter file's append, a file written beside the one it replaces and
// renamed over it, the attributes carried over to the copy. They go through
// one small interface so that a test can make any of them fail as a full
// disk, a read-only folder or a file system without locks would, without
// having to build such a place.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Each call does what its POSIX namesake does and reports a failure the same
// way (-1, or a null pointer, with errno set). This class is the system's
// own; a test derives from it and fails the calls it chooses.
class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  virtual int fstat(int fd, struct stat* info);
  virtual int stat(const char* path, struct stat* info);
  virtual int lstat(const char* path, struct stat* info);
  virtual ssize_t readlink(const char* path, char* buffer, std::size_t size);
  virtual char* realpath(const char* path, char* resolved);
  virtual int fcntl(int fd, int command, int argument);
  virtual int flock(int fd, int operation);
  virtual int fdatasync(int fd);
  virtual int ftruncate(int fd, off_t size);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fchmod(int fd, mode_t mode);
  virtual int rename(const char* from, const char* to);
  virtual int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags);
  virtual int unlink(const char* path);
  // Extended attributes (ENOTSUP where the system has none).
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
  virtual int fremovexattr(int fd, const char* name);
};

// The file system every writer of the files layer calls: the system's own,
// unless a test has put another in its place.
FileSystem& file_system();

// Puts fs in the system's place for every caller from now on (null: the
// system's own again). For tests, and only while no other thread writes.
void set_file_system_for_test(FileSystem* fs);

// write_all through the file system: every byte of data to fd, going on after
// short writes and interrupted calls. Returns 0 or the errno value.
int write_all(FileSystem& fs, int fd, const void* data, std::size_t size);
