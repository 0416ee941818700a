// The command-line reader and the start-up state, for any argument vector.
// The input is split at its zero bytes into argument 0, 1, 2 ... and the
// program runs on the scripted platform until the user's Escape at its first
// wait. Whatever the words, one of three things happens, and which one is
// known beforehand:
//   - a usage message on standard output (after "--help" alone, followed by
//     the mouse and key table), status 0 (2 for five words of which one
//     holds no number), no device touched;
//   - for "--version" alone, the name and version, likewise;
//   - an arithmetic fault: "Overflow" when a number lies beyond the double
//     range, otherwise "Domain" when the iteration limit has no 64-bit
//     integer value;
//   - the view of the five numbers in the start-up viewport, status 0;
// and with "--open" as argument 1, a start or status 2 with no device touched.
// A fault ends the real program; here the harness's reporter takes it, from
// the program's signal handler or its software check, and the run ends as if
// the program had.
#include <fenv.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arith/faults.h"
#include "scripted_platform.h"
#include "session_checks.h"
#include "shell/help_text.h"
#include "shell/program.h"
#include "view/view_state.h"
#include "zoomreel_version.h"

namespace {

sigjmp_buf fault_exit;
int fault_kind = -1;  // an ArithmeticFault, or -1 for none

[[noreturn]] void leave_with(ArithmeticFault fault) {
  fault_kind = static_cast<int>(fault);
  siglongjmp(fault_exit, 1);
}

int captured_stdout = -1;

[[noreturn]] void fail(const std::string& why, const std::vector<std::string>& words) {
  std::fprintf(stderr, "command line:");
  for (const auto& w : words) std::fprintf(stderr, " [%s]", w.c_str());
  std::fprintf(stderr, "\n%s\n", why.c_str());
  std::abort();
}

// Does the word begin with a decimal real as "%lg" reads one (not "inf",
// "nan" or hexadecimal)? And its value, as the C library converts the longest
// such beginning.
bool decimal_value(const std::string& word, double& value) {
  const char* p = word.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  const bool digit_first = (*q >= '0' && *q <= '9') || (*q == '.' && q[1] >= '0' && q[1] <= '9');
  if (!digit_first || (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'))) return false;
  fenv_t saved;
  feholdexcept(&saved);
  char* end = nullptr;
  value = std::strtod(p, &end);
  fesetenv(&saved);
  return end != p;
}

std::string expected_name(const std::string& path) {
  std::string name = path;
  const auto separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

extern "C" const char* __asan_default_options() {
  // A fault leaves the program by its exit, which frees nothing.
  return "detect_leaks=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every fault, trapped or detected, comes to leave_with.
  set_arithmetic_fault_reporter(leave_with);
  // The usage message is read back from a file in memory.
  captured_stdout = memfd_create("stdout", 0);
  std::fflush(stdout);
  dup2(captured_stdout, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size > 0) {
    words.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        words.emplace_back();
      } else {
        words.back().push_back(static_cast<char>(data[i]));
      }
    }
  }
  if (words.size() > 12) return -1;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  scripted::reset();
  view_state = ViewState{};
  scripted::play({});
  std::fflush(stdout);
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();

  fault_kind = -1;
  int status = -1;
  if (sigsetjmp(fault_exit, 1) == 0) {
    status = zoomreel_main(static_cast<int>(words.size()), argv.data());
  } else {
    asm volatile("fninit");  // the coprocessor as a fresh process has it
  }
  disable_arithmetic_traps();
  std::fflush(stdout);
  std::string printed(4096, '\0');
  const ssize_t n = pread(captured_stdout, printed.data(), printed.size(), 0);
  printed.resize(n > 0 ? static_cast<std::size_t>(n) : 0);

  // What must have happened.
  const auto& m = scripted::machine();
  const std::size_t argc = words.size();
  // "--open FILE [N]" starts at a saved entry, or refuses with status 2
  // before any device is touched.
  if (argc >= 2 && words[1] == "--open") {
    if (fault_kind != -1) fail("an arithmetic fault " + std::to_string(fault_kind) + " with --open", words);
    if (!printed.empty()) fail("printed \"" + printed + "\" with --open", words);
    if (status == 2) {
      if (!m.calls.empty() || view_state.screen != nullptr) {
        fail("a refused --open touched a device", words);
      }
      return 0;
    }
    if (status != 0 || argc > 4 || scripted::modes_set() != std::vector<std::uint8_t>{0x13, 0x03}) {
      fail("--open neither refused nor started", words);
    }
    return 0;
  }
  std::vector<double> values(5, 0.0);
  if (argc == 2 && words[1] == "--version") {
    if (fault_kind != -1 || status != 0) fail("--version did not end with status 0", words);
    if (printed != std::string("zoomreel ") + ZOOMREEL_VERSION + "\n")
      fail("printed \"" + printed + "\" for --version", words);
    if (!m.calls.empty() || view_state.screen != nullptr) {
      fail("--version touched a device", words);
    }
    return 0;
  }
  bool numbers = argc == 1;
  if (argc == 6) {
    numbers = true;
    for (int i = 0; i < 5; ++i) numbers = numbers && decimal_value(words[i + 1], values[i]);
  }
  if (!numbers) {
    const std::string name = expected_name(argc > 0 ? words[0] : "");
    std::string usage = "Usage: " + name + " [xmax xmin ymax ymin maxiter]\n";
    if (argc == 2 && words[1] == "--help") {
      usage += "   or: " + name + " --open FILE [N]\n\n" + COMMAND_LINE_OPTIONS + "\n" + MOUSE_AND_KEY_TABLE;
    }
    // Five words of which one holds no number are refused with status 2;
    // any other count of words is the usage case of status 0.
    const int refused = argc == 6 ? 2 : 0;
    if (fault_kind != -1 || status != refused) {
      fail("a usage case did not end with status " + std::to_string(refused), words);
    }
    if (printed != usage) fail("printed \"" + printed + "\", not the usage message", words);
    if (!m.calls.empty() || view_state.screen != nullptr) {
      fail("a usage case touched a device", words);
    }
    return 0;
  }
  if (!printed.empty()) fail("printed \"" + printed + "\" on a start", words);
  bool beyond = false;
  for (double v : values) beyond = beyond || std::isinf(v);
  const bool no_count = std::isnan(values[4]) || std::fabs(values[4]) >= 9223372036854775808.0;
  if (argc == 6 && beyond) {
    if (fault_kind != static_cast<int>(ArithmeticFault::OVERFLOWED))
      fail("a number beyond the range did not overflow", words);
    return 0;
  }
  if (argc == 6 && no_count) {
    if (fault_kind != static_cast<int>(ArithmeticFault::INVALID))
      fail("a limit with no count was no Domain error", words);
    return 0;
  }
  if (fault_kind != -1) fail("an arithmetic fault " + std::to_string(fault_kind) + " on a start", words);
  if (status != 0) fail("status " + std::to_string(status), words);

  const ViewState& v = view_state;
  if (scripted::modes_set() != std::vector<std::uint8_t>{0x13, 0x03} ||
      scripted::count_of(scripted::CallKind::PALETTE_LOADED) != 1 ||
      scripted::count_of(scripted::CallKind::MOUSE_RESET) != 1) {
    fail("the devices were not started and stopped once each", words);
  }
  if (v.view_left != 80 || v.view_top != 50 || v.view_width != 160 || v.view_height != 100 || v.refine_enabled != 1 ||
      v.param_re != 0.0 || v.param_im != 0.0 || v.frame_count != 0 || v.screen != &m.frame) {
    fail("the start-up state is not the start-up viewport with refinement on", words);
  }
  const std::string surround = session_checks::surround_black();
  if (!surround.empty()) fail(surround, words);
  if (argc == 6) {
    // The limit is stored as given; the edges are the numbers, to a rounding.
    if (std::memcmp(&v.max_iter, &values[4], sizeof(double)) != 0) fail("max_iter is not the fifth number", words);
    const long double edges[4] = {(long double)v.center_x - v.half_width, (long double)v.center_x + v.half_width,
                                  (long double)v.center_y - v.half_height, (long double)v.center_y + v.half_height};
    for (int i = 0; i < 4; ++i) {
      const long double want = values[i];
      const long double scale = std::fmax(std::fabs(values[i / 2 * 2]), std::fabs(values[i / 2 * 2 + 1]));
      if (std::fabs(edges[i] - want) > scale * 0x1p-51L + 0x1p-1070L) {
        fail("edge " + std::to_string(i) + " does not show number " + std::to_string(i + 1), words);
      }
    }
  } else if (v.center_x != 0.0 || v.center_y != 0.0 || v.half_width != -3.0 || v.half_height != -2.25 ||
             v.max_iter != 50.0) {
    fail("no arguments did not give the default view", words);
  }
  return 0;
}
