#include "shell/program.h"

#include <fenv.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "arith/extended.h"
#include "arith/faults.h"
#include "device/display.h"
#include "device/mouse.h"
#include "device/palette.h"
#include "explore/loop.h"
#include "export/keyframe_reader.h"
#include "view/view_state.h"
#include "view/viewport.h"

namespace {

constexpr int NUMBER_COUNT = 5;
constexpr double START_VIEWPORT_WIDTH = 160.0;

// The program's name from its path: after the last directory separator (on
// this platform both '/' and '\'; a drive letter's ':' is no separator), up
// to the last '.'.
std::string program_name(const char* path) {
  std::string name = path != nullptr ? path : "";
  const auto separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

int print_usage(const char* path) {
  std::printf("Usage: %s [xmax xmin ymax ymin maxiter]\n", program_name(path).c_str());
  std::fflush(stdout);
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The decimal real at the start of an argument, as "%lg" reads one: leading
// white space, an optional sign, digits with an optional fraction (at least
// one digit in all), an optional exponent; whatever follows is ignored.
// Returns the number's text, or nothing when the argument does not begin with
// a decimal number. The forms the C library reads beyond decimals ("inf",
// "nan", hexadecimal "0x...") do not count as numbers here.
bool scan_decimal(const char* text, std::string& number) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return false;
  int digits = 0;
  while (is_digit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return false;
  if (*p == 'e' || *p == 'E') {
    const char* exponent = p + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (is_digit(*exponent)) {
      while (is_digit(*exponent)) ++exponent;
      p = exponent;
    }
  }
  number.assign(start, p);
  return true;
}

// Converts a scanned decimal to the double it is stored as. A value beyond
// the double range is the coprocessor's overflow, as its conversion was.
double convert(const std::string& number) {
  fenv_t traps;
  feholdexcept(&traps);  // the library's own rounding is not the program's fault
  const double value = std::strtod(number.c_str(), nullptr);
  fesetenv(&traps);
  if (std::isinf(value)) raise_arithmetic_fault(ArithmeticFault::OVERFLOWED);
  return value;
}

// --- starting at a saved entry: zoomreel --open FILE [N] ----------------------

constexpr int EXIT_OPEN_FAILED = 2;
constexpr long MAX_OPEN_BYTES = 64L * 1024 * 1024;

int open_failed(const std::string& message) {
  std::fprintf(stderr, "zoomreel: %s\n", message.c_str());
  return EXIT_OPEN_FAILED;
}

// Entry n (from 1, in file order) of the file, the last one for n = 0; or
// nothing, with the reason in error.
std::optional<Keyframe> read_entry(const std::string& path, long n, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (static_cast<long>(text.size()) > MAX_OPEN_BYTES) {
      error = "cannot open " + path + ": larger than a parameter file can be";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const KeyframeFile file = parse_keyframes(text);
  // Every entry in file order, read or skipped, by its first line.
  struct Slot {
    int line;
    const Keyframe* keyframe;
    const EntryProblem* problem;
  };
  std::vector<Slot> slots;
  auto k = file.keyframes.begin();
  auto p = file.problems.begin();
  for (;;) {
    while (p != file.problems.end() && p->entry_line == 0) ++p;
    const bool take_keyframe =
        k != file.keyframes.end() && (p == file.problems.end() || k->line < p->entry_line);
    if (take_keyframe) {
      slots.push_back({k->line, &*k, nullptr});
      ++k;
    } else if (p != file.problems.end()) {
      slots.push_back({p->entry_line, nullptr, &*p});
      ++p;
    } else {
      break;
    }
  }
  if (slots.empty()) {
    error = path + " holds no entry";
    return std::nullopt;
  }
  if (n > static_cast<long>(slots.size())) {
    error = path + " holds " + std::to_string(slots.size()) + (slots.size() == 1 ? " entry" : " entries") +
            ", not " + std::to_string(n);
    return std::nullopt;
  }
  const Slot& slot = slots[static_cast<std::size_t>(n == 0 ? slots.size() : n) - 1];
  if (slot.problem != nullptr) {
    error = "entry " + std::to_string(n == 0 ? slots.size() : static_cast<std::size_t>(n)) + " of " + path +
            " cannot be read: line " + std::to_string(slot.problem->line) + ": " + slot.problem->message;
    return std::nullopt;
  }
  return *slot.keyframe;
}

// The entry number argument: a whole number from 1.
std::optional<long> entry_number(const char* text) {
  long value = 0;
  if (*text == '\0') return std::nullopt;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!is_digit(*p) || value > 99999999) return std::nullopt;
    value = value * 10 + (*p - '0');
  }
  if (value < 1) return std::nullopt;
  return value;
}

// The view of an entry: its own exact view when it carries one, otherwise
// its corners as the command line reads them; its limit and perturbation.
void set_view_of_entry(const Keyframe& entry) {
  const double* c = entry.corners;  // left, right, bottom, top: xmax, xmin, ymax, ymin
  set_view_corners(c[1], c[0], c[3], c[2], entry.view.iterations, 1);
  if (entry.exact) {
    view_state.center_x = entry.view.center_x;
    view_state.center_y = entry.view.center_y;
    view_state.half_width = entry.view.half_width;
    view_state.half_height = entry.view.half_height;
  }
  view_state.param_re = entry.view.param_re;
  view_state.param_im = entry.view.param_im;
}

}  // namespace

int zoomreel_main(int argc, char** argv) {
  enable_arithmetic_traps();
  const char* path = argc > 0 ? argv[0] : nullptr;

  // Nothing is touched until the command line has been read in full.
  std::optional<Keyframe> opened;
  if (argc >= 2 && std::strcmp(argv[1], "--open") == 0) {
    if (argc != 3 && argc != 4) return open_failed("usage: " + program_name(path) + " --open FILE [N]");
    long n = 0;
    if (argc == 4) {
      const auto number = entry_number(argv[3]);
      if (!number) {
        return open_failed(std::string("the entry number is not a whole number from 1: \"") + argv[3] + "\"");
      }
      n = *number;
    }
    std::string error;
    opened = read_entry(argv[2], n, error);
    if (!opened) return open_failed(error);
  } else if (argc != 1 && argc != NUMBER_COUNT + 1) return print_usage(path);
  std::string numbers[NUMBER_COUNT];
  if (!opened && argc == NUMBER_COUNT + 1) {
    for (int i = 0; i < NUMBER_COUNT; ++i) {
      if (!scan_decimal(argv[i + 1], numbers[i])) return print_usage(path);
    }
  }

  mouse_reset();
  view_state.screen = display_memory();
  build_palette();
  if (opened) {
    set_view_of_entry(*opened);
  } else if (argc == NUMBER_COUNT + 1) {
    // Converted in argument order, only now that the graphics mode is on.
    const double xmax = convert(numbers[0]);
    const double xmin = convert(numbers[1]);
    const double ymax = convert(numbers[2]);
    const double ymin = convert(numbers[3]);
    const double maxiter = convert(numbers[4]);
    set_view_corners(xmin, xmax, ymin, ymax, maxiter, 1);
  } else {
    reset_view(1);
  }
  set_viewport_size(START_VIEWPORT_WIDTH);
  view_state.refine_enabled = 1;

  run_explorer();

  restore_text_mode();
  return 0;
}
