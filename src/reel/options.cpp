#include "reel/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "arith/decimal.h"
#include "formats/deep_entry.h"
#include "reel/explorer_still.h"
#include "reel/option_rules.h"

namespace {

// The most digits a number of an option may have (leading zeros count).
constexpr std::size_t OPTION_DIGITS = 12;

std::optional<long> option_number(std::string_view text, long min, long max) {
  return parse_whole(text, min, max, OPTION_DIGITS);
}

// Options that are set by being given.
struct FlagOption {
  const char* name;
  // The member to set to true. Two names may share one, as --help and -h do.
  bool ReelOptions::*field;
};
constexpr FlagOption FLAG_OPTIONS[] = {
    {"--help", &ReelOptions::help},
    {"-h", &ReelOptions::help},
    {"--write-map", &ReelOptions::write_map},
    {"--force", &ReelOptions::force},
    {"--quiet", &ReelOptions::quiet},
    {"--version", &ReelOptions::version},
    {"--list", &ReelOptions::list},
    {"--supersample-all", &ReelOptions::supersample_all},
    {"--smooth", &ReelOptions::smooth},
    {"--strip", &ReelOptions::strip},
    {"--raw", &ReelOptions::raw},
    {"--raw-only", &ReelOptions::raw_only},
};

// Options whose value is a name that must not be empty.
struct NameOption {
  const char* name;
  // Ends the message for an empty value, as in "--out wants a directory".
  const char* wants;
  std::string ReelOptions::*field;
};
constexpr NameOption NAME_OPTIONS[] = {
    {"--out", "a directory", &ReelOptions::out_dir},
    {"--video", "a file name", &ReelOptions::video},
    {"--shard", "K/N or slurm/N", &ReelOptions::shard_text},
    {"--map", "a colour-map file", &ReelOptions::map_file},
    {"--recolour", "a folder of raw data", &ReelOptions::recolour},
};

// --join FILE S...: the still to write is the first of the names that
// follow, not a value of the option, so that --join --force FILE S... reads
// as --force --join FILE S... does (--join=FILE names it outright).
constexpr const char* JOIN_OPTION = "--join";

// Options whose value is one whole number, or two joined by a separator
// (WIDTHxHEIGHT, FIRST:LAST), each from min to max; a pair must also pass
// its own check.
struct NumberOption {
  const char* name;
  // A set of characters, any one of which splits the pair: "xX" takes both 640x480 and 640X480.
  const char* separators;  // nullptr: one number
  long min, max;
  // Where this is empty, read_number builds the text from min and max. A single number may also
  // bring its own, as --viewport does.
  std::string wants;  // for a pair; one number wants "a whole number from min to max"
  // Called for pairs alone, so single numbers leave it null; a new entry with separators must
  // supply one.
  bool (*fits)(long first, long second);
  // Runs only after the value has passed its checks; for a single number, second is 0.
  void (*store)(ReelOptions& options, long first, long second);
};
const NumberOption NUMBER_OPTIONS[] = {
    {"--size", "xX", 1, MAX_SIDE, "WIDTHxHEIGHT, each 1 to " + std::to_string(MAX_SIDE),
     [](long, long) { return true; },
     [](ReelOptions& o, long w, long h) {
       o.width = static_cast<int>(w);
       o.height = static_cast<int>(h);
     }},
    {"--viewport", nullptr, MIN_VIEWPORT_WIDTH, MAX_VIEWPORT_WIDTH, VIEWPORT_WANTS, nullptr,
     [](ReelOptions& o, long n, long) {
       o.viewport = static_cast<int>(n);
       o.width = o.viewport;
       o.height = viewport_height(o.viewport);
     }},
    {"--frames", nullptr, 2, MAX_FRAMES, "", nullptr, [](ReelOptions& o, long n, long) { o.frames = n; }},
    {"--range", ":", 1, MAX_SEQUENCE,
     "FIRST:LAST, whole numbers from 1 to " + std::to_string(MAX_SEQUENCE) + " with FIRST <= LAST",
     [](long a, long b) { return a <= b; },
     [](ReelOptions& o, long a, long b) {
       o.range = true;
       o.range_first = a;
       o.range_last = b;
     }},
    {"--rows", ":", 1, MAX_SIDE, "FIRST:LAST, pixel rows from 1 to " + std::to_string(MAX_SIDE) + " with FIRST <= LAST",
     [](long a, long b) { return a <= b; },
     [](ReelOptions& o, long a, long b) {
       o.rows = true;
       o.rows_first = static_cast<int>(a);
       o.rows_last = static_cast<int>(b);
     }},
    {"--fps", nullptr, 1, 240, "", nullptr, [](ReelOptions& o, long n, long) { o.fps = static_cast<int>(n); }},
    {"--threads", nullptr, 1, 1024, "", nullptr, [](ReelOptions& o, long n, long) { o.threads = static_cast<int>(n); }},
    {"--supersample", nullptr, 1, MAX_SUPERSAMPLE, "", nullptr,
     [](ReelOptions& o, long n, long) { o.supersample = static_cast<int>(n); }},
    {"--crf", nullptr, 0, 51, "", nullptr, [](ReelOptions& o, long n, long) { o.crf = static_cast<int>(n); }},
};

// The longest animation --seconds accepts; --fps and MAX_SEQUENCE bound it further.
constexpr double MAX_SECONDS = 1000000;

bool read_seconds(const std::string& text, ReelOptions& options, std::string& error) {
  // The number must take up the whole text, so "10s" is refused rather than read as 10.
  if (!text.empty() && decimal_length(text) == text.size()) {
    const double seconds = decimal_value(text);
    // Zero has to be refused because seconds == 0 means that --seconds was not given, which
    // animation() and options_agree rely on.
    if (std::isfinite(seconds) && seconds > 0.0 && seconds <= MAX_SECONDS) {
      options.seconds = seconds;
      return true;
    }
  }
  // The limit is written out here and has to change together with MAX_SECONDS.
  error = "--seconds wants a number of seconds above 0 and at most 1000000, not \"" + text + "\"";
  return false;
}

bool read_colours(const std::string& text, ReelOptions& options, std::string& error) {
  if (text == "steady") {
    options.colours = ReelColours::steady;
  } else if (text == "explorer") {
    options.colours = ReelColours::explorer;
  } else {
    error = "--colours wants steady or explorer, not \"" + text + "\"";
    return false;
  }
  return true;
}

// Options whose value has a form of its own.
struct TextOption {
  const char* name;
  // On false, read must have set error, since read_option passes the failure on without adding a
  // text.
  bool (*read)(const std::string& text, ReelOptions& options, std::string& error);
};
// "nucleus", or a positive decimal of any exponent: how deep --dive goes.
// Whether it is below the last view's half width is the run's to judge.
bool read_dive(const std::string& text, ReelOptions& options, std::string& error) {
  const bool positive =
      is_deep_decimal(text) && text[0] != '-' && text.find_first_of("123456789") < text.find_first_of("eE");
  if (text != "nucleus" && !positive) {
    error = "--dive wants a half width above 0 (such as 1e-300) or nucleus, not \"" + text + "\"";
    return false;
  }
  options.dive = text;
  return true;
}

constexpr TextOption TEXT_OPTIONS[] = {
    {"--seconds", read_seconds},
    {"--dive", read_dive},
    {"--colours", read_colours},
};

// Reads text as the option's value into options; false when it is not one.
bool read_number(const NumberOption& option, const std::string& text, ReelOptions& options, std::string& error) {
  long first = 0, second = 0;
  bool ok = false;
  if (option.separators == nullptr) {
    const auto n = option_number(text, option.min, option.max);
    ok = n.has_value();
    if (ok) first = *n;
  } else if (const auto at = text.find_first_of(option.separators); at != std::string::npos) {
    // The split is at the first separator: "640x480" gives 640 and 480. A text without a separator
    // skips this branch and leaves ok false.
    const auto a = option_number(std::string_view(text).substr(0, at), option.min, option.max);
    const auto b = option_number(std::string_view(text).substr(at + 1), option.min, option.max);
    // fits runs only when both halves were read, so dereferencing them is valid. For --range, 5:3
    // passes the bounds but fails here.
    ok = a && b && option.fits(*a, *b);
    if (ok) first = *a, second = *b;
  }
  if (!ok) {
    // For --frames with the value 1 the message becomes: --frames wants a whole number from 2 to
    // 1000000, not "1".
    const std::string wants = !option.wants.empty() ? option.wants
                                                    : "a whole number from " + std::to_string(option.min) + " to " +
                                                          std::to_string(option.max);
    error = std::string(option.name) + " wants " + wants + ", not \"" + text + "\"";
    return false;
  }
  // Reached only with a valid value, so a refused one leaves options unchanged.
  option.store(options, first, second);
  return true;
}

// Works on any table whose entries have a name. Comparing with a std::string compares the
// characters, not the pointers, and the match must be exact: a shortened option name is not found.
// Returns nullptr when no entry matches.
template <typename Option, std::size_t N>
const Option* find_option(const Option (&table)[N], const std::string& name) {
  const auto found = std::find_if(std::begin(table), std::end(table), [&](const Option& o) { return name == o.name; });
  return found == std::end(table) ? nullptr : found;
}

// One option of the command line, its name split from a value given with
// '=' (--name=value); later values come from the next argument.
struct OptionArgument {
  std::string name;
  // Empty optional and empty string differ: "--out" takes its value from the next argument, while
  // "--out=" has an empty value and is refused.
  std::optional<std::string> inline_value;
};

OptionArgument split_option(const std::string& arg) {
  // rfind from position 0 tests that arg starts with "--". Only the first '=' splits, so
  // "--out=a=b" gives the value "a=b", and "-h=1" stays whole and ends up as an unknown option.
  if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    return {arg.substr(0, eq), arg.substr(eq + 1)};
  }
  return {arg, std::nullopt};
}

// Whether arg is one of the options (with or without a value after '='):
// never the value of the option before it, wherever it stands.
bool is_option(const std::string& arg) {
  const std::string name = split_option(arg).name;
  return name == JOIN_OPTION || find_option(FLAG_OPTIONS, name) || find_option(NAME_OPTIONS, name) ||
         find_option(NUMBER_OPTIONS, name) || find_option(TEXT_OPTIONS, name);
}

// Reads the option at args[i] into options, moving i past a value it takes
// from the next argument; false with the reason in error when it cannot.
bool read_option(const std::vector<std::string>& args, std::size_t& i, ReelOptions& options, std::string& given,
                 std::string& error) {
  const OptionArgument option = split_option(args[i]);
  const std::string& arg = option.name;
  const std::optional<std::string>& inline_value = option.inline_value;
  given = arg;
  const auto value = [&]() -> std::optional<std::string> {
    if (inline_value) return inline_value;
    if (i + 1 >= args.size()) {
      error = arg + " needs a value";
      return std::nullopt;
    }
    if (is_option(args[i + 1])) {
      error = arg + " needs a value before the option " + args[i + 1] + " (write " + arg + "=" + args[i + 1] +
              " for a value that is spelt like an option)";
      return std::nullopt;
    }
    return args[++i];
  };

  if (arg == JOIN_OPTION) {
    options.join = true;
    if (inline_value) {
      if (inline_value->empty()) {
        error = arg + " wants a file name";
        return false;
      }
      options.join_file = *inline_value;
    }
  } else if (const FlagOption* flag = find_option(FLAG_OPTIONS, arg)) {
    if (inline_value) {
      error = arg + " takes no value";
      return false;
    }
    options.*flag->field = true;
  } else if (const NameOption* named = find_option(NAME_OPTIONS, arg)) {
    const auto text = value();
    if (!text) return false;
    if (text->empty()) {
      error = arg + " wants " + named->wants;
      return false;
    }
    options.*named->field = *text;
  } else if (const NumberOption* number = find_option(NUMBER_OPTIONS, arg)) {
    const auto text = value();
    if (!text || !read_number(*number, *text, options, error)) return false;
  } else if (const TextOption* special = find_option(TEXT_OPTIONS, arg)) {
    const auto text = value();
    if (!text || !special->read(*text, options, error)) return false;
  } else {
    error = "unknown option " + arg;
    return false;
  }
  return true;
}

// Every argument: the options into options and their names into given, the
// rest (and everything after "--") into files.
bool read_arguments(const std::vector<std::string>& args, ReelOptions& options, std::vector<std::string>& files,
                    std::vector<std::string>& given, std::string& error) {
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" count as files. After "--" everything does, including a
    // second "--".
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else {
      std::string name;
      if (!read_option(args, i, options, name, error)) return false;
      // A value given twice would silently lose one of them; a flag given
      // twice is only said twice.
      if (find_option(FLAG_OPTIONS, name) == nullptr && std::find(given.begin(), given.end(), name) != given.end()) {
        error = name + " is given twice; give it once";
        return false;
      }
      given.push_back(name);
    }
  }
  return true;
}

// The one parameter file, and the share that --shard names.
bool read_inputs(const std::vector<std::string>& files, ReelOptions& options, std::string& error) {
  if (options.join) {
    options.strips = files;
    if (options.join_file.empty() && !options.strips.empty()) {
      options.join_file = options.strips.front();
      options.strips.erase(options.strips.begin());
    }
    if (options.join_file.empty() || options.strips.empty()) {
      error = "--join needs the still to write and the strips to put together, top first";
      return false;
    }
    return true;
  }
  if (!options.recolour.empty()) {
    if (files.empty()) return true;
    error = "--recolour takes the folder of raw data and no parameter file, not " + files[0];
    return false;
  }
  if (files.size() != 1) {
    error = files.empty() ? "no parameter file given" : "one parameter file only, not " + std::to_string(files.size());
    return false;
  }
  options.parameter_file = files[0];
  if (!options.shard_text.empty()) {
    const auto shard = parse_shard(options.shard_text, std::getenv(SHARD_TASK_VARIABLE), error);
    if (!shard) return false;
    options.shard = *shard;
  }
  return true;
}

}  // namespace

std::optional<ReelOptions> parse_reel_options(const std::vector<std::string>& args, std::string& error) {
  ReelOptions options;
  std::vector<std::string> files;
  std::vector<std::string> given;  // the options read, by name
  if (!read_arguments(args, options, files, given, error)) return std::nullopt;
  // Before the inputs and the rules, so --help works without a parameter file or beside
  // conflicting options. An unknown option or a bad value has already failed above, even with
  // --help.
  if (options.help || options.version) return options;
  // The order matters: options_agree reads the share that read_inputs sets, and it is skipped when
  // read_inputs fails, so the first reason stays in error.
  if (!read_inputs(files, options, error) || !options_agree(options, given, error)) return std::nullopt;
  return options;
}
