#include "shell/program.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "arith/decimal.h"
#include "arith/extended.h"
#include "arith/faults.h"
#include "device/display.h"
#include "device/mouse.h"
#include "device/palette.h"
#include "device/window_notes.h"
#include "explore/loop.h"
#include "export/parameter_file.h"
#include "export/printable.h"
#include "shell/help_text.h"
#include "view/view_state.h"
#include "view/viewport.h"
#include "zoomreel_version.h"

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

// After --help or --version: 0 when every byte reached standard output,
// otherwise 1 and one line on standard error (errno set to 0 before the text
// was printed tells the write's reason). A listing cut short by a full
// disk must not pass for a whole one.
int output_written() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "zoomreel: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "a write failed");
  return 1;
}

int print_usage(const char* path) {
  std::printf("Usage: %s [xmax xmin ymax ymin maxiter]\n", program_name(path).c_str());
  std::fflush(stdout);
  return 0;
}

// The decimal real at the start of an argument, as "%lg" reads one: leading
// white space, then a decimal number; whatever follows is ignored. Returns
// the number's text, or nothing when the argument does not begin with a
// decimal number. The forms the C library reads beyond decimals ("inf",
// "nan", hexadecimal "0x...") do not count as numbers here.
bool scan_decimal(const char* text, std::string& number) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const std::string_view rest(p);
  const std::size_t sign = !rest.empty() && (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
  if (rest.substr(sign, 2) == "0x" || rest.substr(sign, 2) == "0X") return false;
  const std::size_t length = decimal_length(rest);
  if (length == 0) return false;
  number.assign(rest.substr(0, length));
  return true;
}

// Converts a scanned decimal to the double it is stored as. A value beyond
// the double range is the coprocessor's overflow, as its conversion was.
double convert(const std::string& number) {
  const double value = decimal_value(number);
  if (std::isinf(value)) raise_arithmetic_fault(ArithmeticFault::OVERFLOWED);
  return value;
}

// --- starting at a saved entry: zoomreel --open FILE [N] ----------------------

constexpr int EXIT_OPEN_FAILED = 2;

int open_failed(const std::string& message) {
  std::fprintf(stderr, "zoomreel: %s\n", message.c_str());
  return EXIT_OPEN_FAILED;
}

// The entry number argument: a whole number from 1.
std::optional<long> entry_number(const char* text) { return parse_whole(text, 1, 99999999, 8); }

// The view of an entry: its own exact view when it carries one, otherwise
// its corners as the command line reads them; its limit and perturbation.
void set_view_of_entry(const Keyframe& entry) {
  const double* c = entry.corners;  // left, right, bottom, top: xmax, xmin, ymax, ymin
  set_view_corners(c[1], c[0], c[3], c[2], entry.view.limit, 1);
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
  // "--version" alone: the name and version, before anything else is touched.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    errno = 0;
    std::printf("zoomreel %s\n", ZOOMREEL_VERSION);
    return output_written();
  }
  enable_arithmetic_traps();
  const char* path = argc > 0 ? argv[0] : nullptr;

  // Nothing is touched until the command line has been read in full.
  // "--help" alone: the usage line, then the mouse and key table.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    errno = 0;
    print_usage(path);
    std::printf("   or: %s --open FILE [N]\n\n%s\n%s", program_name(path).c_str(), COMMAND_LINE_OPTIONS,
                MOUSE_AND_KEY_TABLE);
    return output_written();
  }
  std::optional<Keyframe> opened;
  long opened_place = 0;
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
    opened = read_entry_of_file(argv[2], n, error, &opened_place);
    if (!opened) return open_failed(error);
  } else if (argc != 1 && argc != NUMBER_COUNT + 1)
    return print_usage(path);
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
    // Said in the place's terms, which "d" uses too: "opened the 9th entry of zoomreel.par".
    note_save(true, "opened the " + ordinal(opened_place) + " entry of " + printable(argv[2]));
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
