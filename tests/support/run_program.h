// Runs the whole program as a user would start it, against the scripted
// platform, on a thread of its own: the program unmasks the arithmetic traps
// of the thread it runs on, and the test's own thread keeps its environment.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "fresh_state.h"
#include "scripted_platform.h"
#include "shell/program.h"

// The command line as separate words, argument 0 first.
inline int run_program(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int status = -1;
  std::thread program([&] { status = zoomreel_main(static_cast<int>(words.size()), argv.data()); });
  program.join();
  return status;
}

// A fresh machine and an all-zero view state, as at program start, with the
// script loaded.
inline void prepare_session(std::vector<scripted::Step> script) {
  start_fresh();
  view_state.screen = nullptr;  // the program sets it
  scripted::play(std::move(script));
}

// The same, then the program run to its end.
inline int run_session(std::vector<std::string> words, std::vector<scripted::Step> script) {
  prepare_session(std::move(script));
  return run_program(std::move(words));
}
