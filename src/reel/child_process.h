// Running a helper program (ffmpeg, ffprobe) and waiting for it.
#pragma once

#include <string>
#include <vector>

struct ChildRun {
  std::string failure;  // why it could not be run or waited for; empty when it ran
  int status = 0;       // its wait status, when it ran
  std::string output;   // what it wrote to standard output
  std::string errors;   // what it wrote to standard error (the last 64 KB of it)

  bool succeeded() const;            // ran and exited with status 0
  std::string how_it_ended() const;  // "exited with status 1", "was killed by signal 9", ...
};

// Runs args[0], looked up on the PATH, with the other args, standard input
// from /dev/null, and waits for it. Its standard error is kept and, with
// echo_errors, also copied to ours as it comes. The child is killed when the
// thread that started it dies, so a renderer that is killed leaves no helper
// running on; it stays in this process group, so an interrupt from the
// terminal reaches both.
ChildRun run_child(const std::vector<std::string>& args, bool echo_errors);
