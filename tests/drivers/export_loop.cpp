// Test driver: the whole program on the scripted platform, with a user who
// presses "d" whenever the program waits for the user, up to the given number
// of times (then Escape). While the window says that a save waits for another
// writer's lock, the user waits too. A test kills it mid-way and looks at the
// parameter file.
//
//   zoomreel_export_loop PRESSES
#include <cstdlib>

#include "device/window_notes.h"
#include "scripted_platform.h"
#include "shell/program.h"
#include "view/view_state.h"

namespace {

bool save_waits = false;

void hear_wait(const SaveWait& wait) { save_waits = wait.waiting; }

const WindowListener LISTENER{nullptr, nullptr, hear_wait};

}  // namespace

int main(int argc, char** argv) {
  const long presses = argc > 1 ? std::atol(argv[1]) : 30000;
  long pressed = 0;
  scripted::reset();
  listen_to_program(&LISTENER);
  // No script: the observer is the user.
  scripted::machine().observer = [&](scripted::Moment moment) {
    auto& m = scripted::machine();
    if (moment != scripted::Moment::IDLE || !m.keys.empty() || save_waits) return;
    scripted::forget_calls();
    m.keys.push_back(pressed++ < presses ? 'd' : 27);
  };
  char name[] = "zoomreel";
  char* words[] = {name, nullptr};
  return zoomreel_main(1, words);
}
