/*
 * Runs a helper program to its end and hands back what it printed and how it ended. run_child
 * makes two pipes and forks; the child goes to exec_child, while the parent reads both pipes until
 * they end and only then waits for the exit. A start or wait that goes wrong is told in failure,
 * the child's own end in status, and succeeded and how_it_ended read the two together.
 */
#include "reel/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t KEPT_ERRORS = 64 * 1024;

// An end at -1 is not open and is skipped, so this also suits a pipe that was never made or has
// one end closed already.
void close_pipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// In the child, before exec: only async-signal-safe calls.
[[noreturn]] void exec_child(char* const* argv, pid_t parent, int out, int err, const std::string& cannot_run) {
  // Dies with the thread that started it; if that is gone already, at once.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
    _exit(127);
  }
  // execvp returns only when it fails. The message then goes into the error pipe and the parent
  // sees exit status 127, with failure still empty.
  execvp(argv[0], argv);
  if (write(STDERR_FILENO, cannot_run.data(), cannot_run.size()) < 0) {
    // nothing more can be said
  }
  _exit(127);
}

}  // namespace

bool ChildRun::succeeded() const { return failure.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

std::string ChildRun::how_it_ended() const {
  if (!failure.empty()) return failure;
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  }
  return "ended with wait status " + std::to_string(status);
}

ChildRun run_child(const std::vector<std::string>& args, bool echo_errors) {
  ChildRun run;
  std::vector<std::string> words = args;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.failure = std::string("cannot start ") + args[0] + ": " + std::strerror(errno);
    close_pipe(out);
    close_pipe(err);
    return run;
  }
  // Put together before the fork, because building a string allocates memory, which the child may
  // not do there.
  const std::string cannot_run = "zoomreel-render: cannot run " + args[0] + "\n";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    run.failure = std::string("cannot start ") + args[0] + ": " + std::strerror(errno);
    close_pipe(out);
    close_pipe(err);
    return run;
  }
  if (child == 0) exec_child(argv.data(), parent, out[1], err[1], cannot_run);
  // While the parent held a write end, read would never report the end of that pipe and the loop
  // below would not finish.
  close(out[1]);
  close(err[1]);
  out[1] = err[1] = -1;

  // Both pipes are read to their end, so that neither fills and stops the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll passes over a negative descriptor; out and err still hold the real one for
        // close_pipe.
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      if (i == 0) {
        run.output.append(buffer, static_cast<std::size_t>(n));
      } else {
        if (echo_errors) std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
        run.errors.append(buffer, static_cast<std::size_t>(n));
        // Drops the oldest bytes: 65000 kept and 4096 new make 69096, so the first 3560 go.
        if (run.errors.size() > KEPT_ERRORS) run.errors.erase(0, run.errors.size() - KEPT_ERRORS);
      }
    }
  }
  close_pipe(out);
  close_pipe(err);
  while (waitpid(child, &run.status, 0) < 0) {
    if (errno != EINTR) {
      run.failure = std::string("lost track of ") + args[0] + ": " + std::strerror(errno);
      break;
    }
  }
  return run;
}
