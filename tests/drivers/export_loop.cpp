// Test driver: the whole program on the scripted platform, with a user who
// presses "d" whenever the program waits, up to the given number of times
// (then Escape). A test kills it mid-way and looks at the parameter file.
//
//   zoomreel_export_loop PRESSES
#include <cstdlib>

#include "scripted_platform.h"
#include "shell/program.h"
#include "view/view_state.h"

int main(int argc, char** argv) {
  const long presses = argc > 1 ? std::atol(argv[1]) : 30000;
  long pressed = 0;
  scripted::reset();
  // No script: the observer is the user.
  scripted::machine().observer = [&](scripted::Moment moment) {
    auto& m = scripted::machine();
    if (moment != scripted::Moment::IDLE || !m.keys.empty()) return;
    scripted::forget_calls();
    m.keys.push_back(pressed++ < presses ? 'd' : 27);
  };
  char name[] = "zoomreel";
  char* words[] = {name, nullptr};
  return zoomreel_main(1, words);
}
