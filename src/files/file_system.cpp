/*
 * Passes each FileSystem call straight to the system and decides which FileSystem object callers
 * get. file_system() returns the object that set_file_system_for_test stored, or the shared system
 * one while that pointer is null. write_all takes its object as a parameter and runs the common
 * write loop over it, so an override of write sees each chunk.
 */
#include "files/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "files/write_all.h"

// The leading :: is needed here and below: a bare open would name this member and call itself
// without end.
int FileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileSystem::close(int fd) { return ::close(fd); }
ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FileSystem::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}
int FileSystem::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileSystem::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int FileSystem::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
ssize_t FileSystem::readlink(const char* path, char* buffer, std::size_t size) {
  return ::readlink(path, buffer, size);
}
char* FileSystem::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
// The argument is an int, so commands that take a pointer, such as F_SETLK with its struct flock,
// cannot go through here.
int FileSystem::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int FileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
int FileSystem::fdatasync(int fd) { return ::fdatasync(fd); }
int FileSystem::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int FileSystem::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int FileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileSystem::linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  return ::linkat(from_folder, from, to_folder, to, flags);
}
int FileSystem::unlink(const char* path) { return ::unlink(path); }

#if defined(__EMSCRIPTEN__)
// A web page's file system keeps no extended attributes.
ssize_t FileSystem::flistxattr(int, char*, std::size_t) {
  // list_names in file_attributes.cpp takes this ENOTSUP as an empty list, so
  // copy_extended_attributes succeeds with nothing to copy or remove.
  errno = ENOTSUP;
  return -1;
}
ssize_t FileSystem::fgetxattr(int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int FileSystem::fsetxattr(int, const char*, const void*, std::size_t, int) {
  errno = ENOTSUP;
  return -1;
}
int FileSystem::fremovexattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}
#else
ssize_t FileSystem::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t FileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int FileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int FileSystem::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
#endif

namespace {

FileSystem& system_file_system() {
  static FileSystem system;
  return system;
}

std::atomic<FileSystem*> chosen{nullptr};

}  // namespace

FileSystem& file_system() {
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // object.
  FileSystem* fs = chosen.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : system_file_system();
}

// Only the pointer is kept, so fs must outlive its use here. FileBeside asks for the file system
// anew in each method, so a swap while one is open splits its calls between two objects.
void set_file_system_for_test(FileSystem* fs) { chosen.store(fs, std::memory_order_release); }

int write_all(FileSystem& fs, int fd, const void* data, std::size_t size) {
  return write_all_with(fd, data, size,
                        [&fs](int to, const void* bytes, std::size_t count) { return fs.write(to, bytes, count); });
}
