// A run stopped by an interrupt (Ctrl-C) or a termination request leaves no
// unfinished file: the temporaries being written are removed before the
// process ends by the signal, and it says so.
#pragma once

#include <string>

// Installs the handlers of SIGINT and SIGTERM, once, in the program (not in
// a test that runs the tool in its own process). After it, a stop removes
// every temporary a RemovedOnStop names, writes one line, and ends the
// process by the same signal, so that a shell or a scheduler sees how it
// ended.
void remove_temporaries_on_stop();

// A temporary file that a stop removes while this lives: made before the
// file is opened, gone once it is renamed into place or removed. Only the
// first few that live at once are taken; a temporary past them is left to
// the next run's clearing of leftovers.
class RemovedOnStop {
 public:
  explicit RemovedOnStop(const std::string& path);
  ~RemovedOnStop();
  RemovedOnStop(const RemovedOnStop&) = delete;
  RemovedOnStop& operator=(const RemovedOnStop&) = delete;

 private:
  int slot_ = -1;
};
