// Writing files so that nobody sees a part of one: the failure text, a new
// file created whole or not at all, and a new file written beside the one it
// replaces and renamed over it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "files/write_all.h"

// "cannot <what> <path>: <the system's reason>", the words every file
// failure is told to the user in.
std::string file_failure(const std::string& what, const std::string& path, int error);

// Flushes what was written to fd to the disk. Returns 0, or the errno value
// of the failure; a file system that does no flushing is no failure.
int flush_to_disk(int fd);

// Creates path, never over a file of that name, holding data. A file it
// created but could not write whole is removed again.
struct CreateResult {
  enum class Step { NONE, OPEN, WRITE, CLOSE };
  int error = 0;  // 0, or the errno value of the failure (EEXIST: the name is taken)
  Step failed_at = Step::NONE;
};
CreateResult create_whole(const std::string& path, std::string_view data, mode_t mode = 0666);

// A new file written beside the one it replaces and renamed over it once it
// is whole, so that at every instant the name holds the old file or the new
// one, never a part. Dropped before put_in_place succeeds, it is removed and
// the old file stays.
class FileBeside {
 public:
  enum class Naming {
    TEMPORARY,      // written under the temporary name
    UNNAMED_FIRST,  // unnamed until it is whole where the file system allows
  };

  FileBeside() = default;
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

  // Starts the new file for target. temporary is the name it has before the
  // rename, in target's folder; whatever holds that name is replaced. With
  // UNNAMED_FIRST a process killed while the file is being written leaves
  // nothing behind, where the folder's file system has unnamed files. mode is
  // the new file's permissions before the umask. Returns 0 or errno.
  int open(const std::string& target, const std::string& temporary, mode_t mode, Naming naming);

  int fd() const { return fd_; }
  int write(std::string_view bytes);

  // Flushes the file to the disk when asked (so that a crash of the machine
  // cannot leave the name on an empty file), closes it and renames it over
  // the target. Returns 0, or the errno value of the failure; then the target
  // is as it was and the new file is gone.
  int put_in_place(bool flush);
  // The same for a target that is not there yet: the new file takes the name
  // only if nothing has taken it meanwhile (EEXIST), and never over anything.
  int put_in_place_new(bool flush);

 private:
  void abandon();
  int place(bool flush, bool replace);

  int fd_ = -1;
  bool named_ = false;  // the temporary name is the new file's
  std::string target_;
  std::string temporary_;
};
