#include "shell/program.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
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
#include "formats/parameter_file.h"
#include "formats/printable.h"
#include "kernel/iteration_limit.h"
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

void print_usage_line(const char* path) {
  std::printf("Usage: %s [xmax xmin ymax ymin maxiter]\n", program_name(path).c_str());
  std::fflush(stdout);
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

// --- a command line that is refused ------------------------------------------

// A command line in none of the program's forms: status 2, unless the words
// are simply too few or too many for the view, which gives the usage message
// and status 0 as it always has.
constexpr int EXIT_REFUSED = 2;

constexpr const char* NUMBER_NAMES[NUMBER_COUNT] = {"xmax", "xmin", "ymax", "ymin", "maxiter"};

// A word of the command line as a message shows it: quoted, escaped, and cut
// short when it is long.
std::string quoted_word(std::string_view word) {
  constexpr std::size_t SHOWN = 60;
  std::string text = "\"" + printable(word.substr(0, SHOWN));
  if (word.size() > SHOWN) text += "...";
  return text + "\"";
}

// What is wrong with a word that holds no number: an option the program does
// not know when it starts with '-', otherwise a word that is no number.
std::string word_refused(std::string_view word) {
  if (word == "--help" || word == "--version") return std::string(word) + " stands alone";
  if (word == "--open") return "--open comes first: zoomreel --open FILE [N]";
  if (!word.empty() && word[0] == '-') return quoted_word(word) + " is not an option; zoomreel --help lists them";
  return quoted_word(word) + " is not a number";
}

void say_refused(const std::string& message) { std::fprintf(stderr, "zoomreel: %s\n", message.c_str()); }

// The usage message for a command line of the wrong length, after one line on
// standard error that names its first word that is neither a number nor an
// option, or else tells the count.
int refuse_count(int argc, char** argv, const char* path) {
  std::string number;
  std::string message;
  for (int i = 1; i < argc && message.empty(); ++i) {
    if (!scan_decimal(argv[i], number)) message = word_refused(argv[i]);
  }
  if (message.empty()) {
    message = std::to_string(argc - 1) + (argc == 2 ? " number" : " numbers") +
              " given; the view takes five (xmax xmin ymax ymin maxiter) or none";
  }
  if (argc > 0) say_refused(message);  // started without even argument 0: the usage alone
  print_usage_line(path);
  return 0;
}

// The usage message for five words of which one holds no number.
int refuse_word(const char* word, int place, const char* path) {
  const std::string refused = word_refused(word);
  // A word like an option is named as one; a word in a number's place, with that place.
  say_refused(word[0] == '-' ? refused
                             : refused + " (" + NUMBER_NAMES[place] + ", argument " + std::to_string(place + 1) + ")");
  print_usage_line(path);
  return EXIT_REFUSED;
}

// The iteration limit counts in 16 bits: a limit beyond them keeps its low
// 16 bits, as the count always has, and the user is told what it became.
void say_limit_kept(const std::string& text, double maxiter) {
  if (!(std::fabs(maxiter) < 0x1p63)) return;  // no count at all: the render's fault says so
  const double whole = std::trunc(maxiter);
  const std::uint16_t count = to_iteration_count(maxiter);
  if (whole >= 0 && whole <= MOST_LIMIT_COUNT) return;
  if (static_cast<double>(effective_limit(count)) == whole) return;  // 65536, which 0 stands for
  say_refused("an iteration limit of " + printable(text) + " counts as " + std::to_string(count) +
              ": the count keeps the low 16 bits of its whole part (0 to 65535)");
}

// Converts a scanned decimal to the double it is stored as. A value beyond
// the double range is the coprocessor's overflow, as its conversion was.
double convert(const std::string& number) {
  const double value = decimal_value(number);
  if (std::isinf(value)) raise_arithmetic_fault(ArithmeticFault::OVERFLOWED);
  return value;
}

// --- starting at a saved entry: zoomreel --open FILE [N] ----------------------

int open_failed(const std::string& message) {
  say_refused(message);
  return EXIT_REFUSED;
}

// Whether a deep entry's view is past what the explorer's doubles and
// extended arithmetic resolve: a half extent of less than about 2^-50 of its
// centre (or beneath the doubles altogether).
bool deeper_than_shown(const DeepEntry& deep) {
  const double width = std::fabs(decimal_value(deep.half_width)), height = std::fabs(decimal_value(deep.half_height));
  const double centre = std::fmax(std::fabs(decimal_value(deep.center_re)), std::fabs(decimal_value(deep.center_im)));
  const double extent = std::fmin(width, height);
  return !(extent >= 1e-300) || extent < centre * 0x1p-50;
}

// The entry number argument: a whole number from 1.
std::optional<long> entry_number(const char* text) { return parse_whole(text, 1, 99999999, 8); }

// The view of an entry: its own exact view when it carries one, otherwise
// its corners as the command line reads them; its limit and perturbation.
void set_view_of_entry(const Keyframe& entry) {
  const double* c = entry.corners;  // xmax, xmin, ymax, ymin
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
    print_usage_line(path);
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
    Keyframe entry{};
    if (const Outcome read = read_entry_of_file(argv[2], n, entry, &opened_place); !read.ok()) {
      return open_failed(read.message());
    }
    opened = entry;
    if (opened->deep && deeper_than_shown(*opened->deep)) {
      return open_failed("the " + ordinal(opened_place) + " entry of " + printable(argv[2]) +
                         " holds a view deeper than the explorer can show (half width " +
                         printable(opened->deep->half_width) + "); zoomreel-render draws it: zoomreel-render --range " +
                         std::to_string(opened_place) + ":" + std::to_string(opened_place) + " " + printable(argv[2]));
    }
  } else if (argc != 1 && argc != NUMBER_COUNT + 1) {
    return refuse_count(argc, argv, path);
  }
  std::string numbers[NUMBER_COUNT];
  if (!opened && argc == NUMBER_COUNT + 1) {
    for (int i = 0; i < NUMBER_COUNT; ++i) {
      if (!scan_decimal(argv[i + 1], numbers[i])) return refuse_word(argv[i + 1], i, path);
    }
  }

  mouse_reset();
  view_state.screen = display_memory();
  build_palette();
  if (opened) {
    set_view_of_entry(*opened);
    // Said in the place's terms, which "d" uses too: "opened the 9th entry of zoomreel.par".
    note_file(true, "opened the " + ordinal(opened_place) + " entry of " + printable(argv[2]));
  } else if (argc == NUMBER_COUNT + 1) {
    // Converted in argument order, only now that the graphics mode is on.
    const double xmax = convert(numbers[0]);
    const double xmin = convert(numbers[1]);
    const double ymax = convert(numbers[2]);
    const double ymin = convert(numbers[3]);
    const double maxiter = convert(numbers[4]);
    set_view_corners(xmin, xmax, ymin, ymax, maxiter, 1);
    say_limit_kept(numbers[4], maxiter);
  } else {
    reset_view(1);
  }
  set_viewport_size(START_VIEWPORT_WIDTH);
  view_state.refine_enabled = 1;

  run_explorer();

  restore_text_mode();
  return 0;
}
