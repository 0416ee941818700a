#include "reel/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/file_output.h"
#include "reel/stop_signals.h"

namespace {

// The host's name as temporary files carry it. Named by host and process:
// machines sharing a folder may run the same picture at once (a share
// submitted again while it still runs), and their process numbers may well
// be alike.
std::string host_name() {
  char host[256] = "host";
  if (gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "host");
  host[sizeof host - 1] = '\0';
  for (char* c = host; *c != '\0'; ++c) {
    if (*c == '/') *c = '_';
  }
  return host;
}

// The process number of a temporary name of this host, or 0 for any other
// name.
pid_t temporary_owner(const std::string& name, const std::string& mark) {
  const auto at = name.rfind(mark);
  if (at == std::string::npos || at == 0) return 0;
  std::size_t end = at + mark.size();
  long pid = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9' && pid < 100000000) {
    pid = pid * 10 + (name[end++] - '0');
  }
  if (end == at + mark.size() || (end < name.size() && name[end] != '.')) return 0;
  return static_cast<pid_t>(pid);
}

}  // namespace

std::string temporary_beside(const std::string& path, bool keep_extension) {
  const std::string mark = ".part-" + host_name() + "-" + std::to_string(getpid());
  if (keep_extension) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
      return path.substr(0, dot) + mark + path.substr(dot);
    }
  }
  return path + mark;
}

int remove_stale_temporaries(const std::string& dir) {
  const std::string mark = ".part-" + host_name() + "-";
  int removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, error)) {
    const pid_t owner = temporary_owner(entry.path().filename().string(), mark);
    if (owner <= 0 || owner == getpid()) continue;
    std::error_code type_error;
    if (!entry.is_regular_file(type_error)) continue;
    // kill(pid, 0) fails with ESRCH only when no such process exists; one
    // that exists but is not ours (EPERM) keeps its file.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

int rename_file(const std::string& from, const std::string& to, bool replace) {
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without renameat2's flags: a new link fails on an existing name.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP) return errno;
  // Nor hard links (FAT): the name was free a moment ago, and is looked at again.
  struct stat info {};
  if (lstat(to.c_str(), &info) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Outcome replace_file(const std::string& path, std::string_view data) {
  const std::string temporary = temporary_beside(path);
  const RemovedOnStop removed_on_stop(temporary);
  FileBeside file;
  int error = file.open(path, temporary, 0666, FileBeside::Naming::TEMPORARY);
  if (error == 0) error = file.write(data);
  if (error == 0) error = file.put_in_place(false);
  if (error != 0) return Outcome::failed(file_failure("write", path, error), error);
  return {};
}

Outcome create_new_file(const std::string& path, std::string_view data) {
  const CreateResult created = create_whole(path, data);
  if (created.error == EEXIST && created.failed_at == CreateResult::Step::OPEN) {
    return Outcome::failed(path + " already exists", EEXIST);
  }
  if (created.error != 0) return Outcome::failed(file_failure("write", path, created.error), created.error);
  return {};
}

bool file_exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}
