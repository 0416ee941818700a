#include "shell/program.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "arith/decimal.h"
#include "arith/extended.h"
#include "arith/faults.h"
#include "device/display.h"
#include "device/mouse.h"
#include "device/palette.h"
#include "explore/loop.h"
#include "shell/help_text.h"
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

}  // namespace

int zoomreel_main(int argc, char** argv) {
  enable_arithmetic_traps();
  const char* path = argc > 0 ? argv[0] : nullptr;

  // Nothing is touched until the command line has been read in full.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    print_usage(path);
    std::printf("\n%s", MOUSE_AND_KEY_TABLE);
    std::fflush(stdout);
    return 0;
  }
  if (argc != 1 && argc != NUMBER_COUNT + 1) return print_usage(path);
  std::string numbers[NUMBER_COUNT];
  if (argc == NUMBER_COUNT + 1) {
    for (int i = 0; i < NUMBER_COUNT; ++i) {
      if (!scan_decimal(argv[i + 1], numbers[i])) return print_usage(path);
    }
  }

  mouse_reset();
  view_state.screen = display_memory();
  build_palette();
  if (argc == NUMBER_COUNT + 1) {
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
