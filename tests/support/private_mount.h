// Runs a piece of a test in a child process that has a file system of its
// own mounted on a fresh directory: a read-only one, or a tiny one that fills
// up. Tests run as root, where permission bits stop no write, so a mount is
// the honest way to make a directory refuse one. The child gets a user and a
// mount namespace of its own, which needs no privileges where the kernel
// allows unprivileged user namespaces; where it does not, the test is skipped.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace private_mount {

// The outcome of a run: skipped (no namespace or no mount to be had), or the
// body's result: empty for success, otherwise what went wrong.
struct Outcome {
  bool skipped = false;
  std::string failure;
};

namespace detail {

inline bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Enters a mount namespace of its own (with a user namespace of its own
// unless it is root), keeping its user and group ids (mapped onto
// themselves), and makes every mount in it private, so that nothing mounted
// here shows in the namespace of the test.
inline bool enter_namespaces(bool as_root) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (as_root) {
    if (unshare(CLONE_NEWNS) != 0) return false;
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs on dir in namespaces of this process's own: as root where root may
// mount, otherwise (or else) in a user namespace.
inline bool mount_privately(const std::string& dir, unsigned long flags, const char* options) {
  if (geteuid() == 0 && enter_namespaces(true) && mount("zoomreel", dir.c_str(), "tmpfs", flags, options) == 0) {
    return true;
  }
  return enter_namespaces(false) && mount("zoomreel", dir.c_str(), "tmpfs", flags, options) == 0;
}

}  // namespace detail

// Mounts a tmpfs with the given flags and options on a new directory and runs
// body in a child process, with that directory as the current one. The body
// returns "" on success or a description of the failure.
inline Outcome run_on_tmpfs(unsigned long flags, const char* options, const std::function<std::string()>& body) {
  char pattern[] = "/tmp/zoomreel-mount-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {false, "mkdtemp failed"};
  const std::string dir = pattern;
  int channel[2];
  if (pipe(channel) != 0) return {false, "pipe failed"};
  std::fflush(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::string result;
    int status = 0;
    if (!detail::mount_privately(dir, flags, options)) {
      status = 77;
    } else if (chdir(dir.c_str()) != 0) {
      result = "chdir failed";
    } else {
      result = body();
      if (chdir("/") != 0) result += " (chdir back failed)";
    }
    if (write(channel[1], result.data(), result.size()) < 0) status = 1;
    _exit(status);
  }
  close(channel[1]);
  std::string failure;
  char buffer[512];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) failure.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  rmdir(dir.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {true, ""};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure += " (child ended with status " + std::to_string(status) + ")";
  }
  return {false, failure};
}

}  // namespace private_mount
