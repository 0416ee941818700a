// Arbitrary input through the whole program on the scripted platform: a
// start (no arguments or one of a few command lines), then a script of user
// steps decoded from the bytes. No crash, no hang, no arithmetic fault (the
// scripts are far too short to zoom out of the double range); at every poll
// of the keyboard the viewport fields are what set_viewport_size last
// stored, at every retrace and wait the Frame outside the viewport is black,
// and the parameter file ends up holding whole, well-formed entries numbered
// 1, 2, 3 ...
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scripted_platform.h"
#include "session_checks.h"
#include "shell/program.h"
#include "view/view_state.h"

namespace {

constexpr std::size_t MOST_STEPS = 48;
constexpr std::size_t STEP_BYTES = 6;

// Key codes a user types: every command in both cases, Escape, the 0 before
// an extended key's scan code, and codes that are no command.
const std::uint8_t KEYS[] = {'q', 'Q', 'e', 'E', 'w', 'W', '+', '-', 's', 'S', 'm', 'M', 'l', 'L', 'r', 'R',
                             't', 'T', 'z', 'Z', 'd', 'D', 27,  0,   72,  'a', '5', 13,  127, 128, 255, ' '};

const std::vector<std::vector<std::string>> STARTS = {
    {"zoomreel"},
    {"zoomreel", "1", "-1", "1", "-1", "20"},               // half extents positive
    {"zoomreel", "-0.74", "-0.76", "0.11", "0.09", "400"},  // near the boundary, a higher limit
    {"zoomreel", "3", "-3", "2.25", "-2.25", "1.5"},        // a limit of 1: all black
    {"zoomreel", "0.3", "0.3", "0", "0",
     "64249.99999994"},  // no width at all (the point escapes), the limit at its bound
    {"zoomreel", "1e-300", "-1e-300", "1e-300", "-1e-300", "30"},
};

std::string problem;
std::string directory;
std::string started_in;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "session: %s\n", why.c_str());
  std::abort();
}

scripted::Step decode(const std::uint8_t* b, std::int16_t& buttons) {
  scripted::Step step;
  if (b[0] & 0x80) {
    buttons = static_cast<std::int16_t>(b[0] & 7);
    step.buttons = buttons;
  }
  if (b[0] & 0x40) step.shift = static_cast<std::uint8_t>(b[3]);
  // Motion: mostly small, sometimes across the whole range.
  const int reach = (b[0] & 0x20) ? 4 : 1;
  step.columns = static_cast<std::int8_t>(b[1]) * reach;
  step.rows = static_cast<std::int8_t>(b[2]) * reach;
  const int keys = b[4] >> 6;
  for (int i = 0; i < keys; ++i) step.keys.push_back(KEYS[(b[4] + 11 * i) & 31]);
  // A step with a button held lasts some frames or polls: held "until the
  // program is idle" it would be held for good.
  const int length = b[5] & 0x3F;
  if (b[5] & 0x80) {
    step.polls = length;
  } else if ((b[5] & 0x40) || buttons != 0) {
    step.frames = 1 + (length & 3);
  }
  if (buttons != 0 && step.frames == 0 && step.polls == 0) step.polls = 1;
  return step;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The parameter file goes to a scratch directory; the fuzzer's own paths
  // stay relative to where it was started.
  char pattern[] = "/tmp/zoomreel-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  directory = pattern;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) std::abort();
  started_in = here;
  std::atexit([] {
    std::remove((directory + "/zoomreel.par").c_str());
    rmdir(directory.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto& start = STARTS[data[0] % STARTS.size()];
  std::vector<scripted::Step> script;
  std::int16_t buttons = 0;
  for (std::size_t at = 1; at + STEP_BYTES <= size && script.size() < MOST_STEPS; at += STEP_BYTES) {
    script.push_back(decode(data + at, buttons));
  }

  if (chdir(directory.c_str()) != 0) std::abort();
  std::remove("zoomreel.par");
  scripted::reset();
  view_state = ViewState{};
  scripted::play(std::move(script));
  problem.clear();
  session_checks::watch(&problem);

  std::vector<std::string> words = start;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = zoomreel_main(static_cast<int>(words.size()), argv.data());
  scripted::machine().observer = nullptr;

  if (status != 0) fail("status " + std::to_string(status));
  if (!problem.empty()) fail(problem);
  const std::string last = session_checks::viewport_fields() + session_checks::surround_black();
  if (!last.empty()) fail("at the end: " + last);
  std::ifstream in("zoomreel.par", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string file = session_checks::parameter_file(text, view_state.frame_count);
  if (!file.empty()) fail(file);
  if (chdir(started_in.c_str()) != 0) std::abort();
  return 0;
}
