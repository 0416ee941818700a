#include "reel/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "arith/decimal.h"
#include "formats/deep_entry.h"
#include "reel/explorer_still.h"

namespace {

// The most digits a number of an option may have (leading zeros count).
constexpr std::size_t OPTION_DIGITS = 12;

std::optional<long> option_number(std::string_view text, long min, long max) {
  return parse_whole(text, min, max, OPTION_DIGITS);
}

// Options that are set by being given.
struct FlagOption {
  const char* name;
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
  const char* separators;  // nullptr: one number
  long min, max;
  std::string wants;  // for a pair; one number wants "a whole number from min to max"
  bool (*fits)(long first, long second);
  void (*store)(ReelOptions& options, long first, long second);
};
constexpr const char* VIEWPORT_WANTS = "an even width from 6 to 320, as the explorer's viewport has";
static_assert(MIN_VIEWPORT_WIDTH == 6 && MAX_VIEWPORT_WIDTH == 320);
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
  if (!text.empty() && decimal_length(text) == text.size()) {
    const double seconds = decimal_value(text);
    if (std::isfinite(seconds) && seconds > 0.0 && seconds <= MAX_SECONDS) {
      options.seconds = seconds;
      return true;
    }
  }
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
    const auto a = option_number(std::string_view(text).substr(0, at), option.min, option.max);
    const auto b = option_number(std::string_view(text).substr(at + 1), option.min, option.max);
    ok = a && b && option.fits(*a, *b);
    if (ok) first = *a, second = *b;
  }
  if (!ok) {
    const std::string wants = !option.wants.empty() ? option.wants
                                                    : "a whole number from " + std::to_string(option.min) + " to " +
                                                          std::to_string(option.max);
    error = std::string(option.name) + " wants " + wants + ", not \"" + text + "\"";
    return false;
  }
  option.store(options, first, second);
  return true;
}

template <typename Option, std::size_t N>
const Option* find_option(const Option (&table)[N], const std::string& name) {
  const auto found = std::find_if(std::begin(table), std::end(table), [&](const Option& o) { return name == o.name; });
  return found == std::end(table) ? nullptr : found;
}

// The rules of --recolour, --raw and --raw-only.
bool raw_options_agree(const ReelOptions& options, const std::vector<std::string>& given, std::string& error) {
  if (!options.recolour.empty()) {
    for (const std::string& name : given) {
      if (name != "--recolour" && name != "--out" && name != "--map" && name != "--smooth" && name != "--threads" &&
          name != "--quiet" && name != "--force") {
        error =
            "--recolour colours raw data and takes only --out, --map, --smooth, --threads, --quiet and --force, not " +
            name;
        return false;
      }
    }
    return true;
  }
  const char* other = nullptr;
  if (options.raw && options.raw_only)
    other = "--raw-only (--raw writes the raw data beside the pictures, --raw-only instead of them)";
  else if (options.viewport > 0)
    other = "--viewport (the explorer guesses blocks; raw data is every sample's)";
  else if (options.rows)
    other = "--rows (raw data is of whole pictures)";
  else if (options.list || options.write_map)
    other = options.list ? "--list" : "--write-map";
  else if (options.raw_only && !options.video.empty())
    other = "--video (--raw-only writes no frames to assemble)";
  if (other != nullptr) {
    error = std::string(options.raw ? "--raw" : "--raw-only") + " cannot be combined with " + other;
    return false;
  }
  const long samples = static_cast<long>(options.width) * options.height * options.samples() * options.samples();
  if (samples > MAX_PIXELS) {
    error = "raw data holds a picture whole: at most " + std::to_string(MAX_PIXELS) + " samples, not " +
            std::to_string(options.width) + "x" + std::to_string(options.height) + " at " +
            std::to_string(options.samples()) + "x" + std::to_string(options.samples());
    return false;
  }
  return true;
}

// The rules between options, once all are read.
bool options_agree(const ReelOptions& options, const std::vector<std::string>& given, std::string& error) {
  const auto was_given = [&](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
  const bool frames_given = was_given("--frames");
  if (options.join) {
    const bool alone = std::all_of(given.begin(), given.end(), [](const std::string& name) {
      return name == "--join" || name == "--force" || name == "--quiet";
    });
    if (!alone) {
      error = "--join only puts strips together (with --force to replace the still); render in a run without it";
      return false;
    }
    return true;
  }
  if (!options.recolour.empty() || options.raw || options.raw_only) {
    if (!raw_options_agree(options, given, error)) return false;
  }
  if (options.write_map &&
      (options.animation() || was_given("--size") || was_given("--out") || options.range || !options.video.empty() ||
       was_given("--fps") || options.list || was_given("--supersample") || options.supersample_all || options.smooth ||
       was_given("--colours") || options.rows || !options.map_file.empty())) {
    error = "--write-map writes only the colour map; render in a run without it";
    return false;
  }
  if (options.viewport > 0) {
    if (!viewport_width_allowed(options.viewport)) {
      error = std::string("--viewport wants ") + VIEWPORT_WANTS + ", not \"" + std::to_string(options.viewport) + "\"";
      return false;
    }
    const char* other = nullptr;
    if (was_given("--size"))
      other = "--size (the viewport sets the size)";
    else if (options.animation())
      other = "--frames or --seconds (it makes stills)";
    else if (options.supersample > 1)
      other = "--supersample above 1 (the explorer has one point a pixel)";
    else if (options.write_map)
      other = "--write-map";
    else if (options.rows)
      other = "--rows (a still of the explorer's screen is rendered whole)";
    else if (options.smooth)
      other = "--smooth (the explorer colours by whole counts of iterations)";
    if (other != nullptr) {
      error = std::string("--viewport draws the explorer's own pixels and cannot be combined with ") + other;
      return false;
    }
  }
  if (!options.dive.empty() && (options.seconds > 0 || options.viewport > 0)) {
    error = std::string("--dive goes deeper than doubles reach, into stills or --frames, not with ") +
            (options.seconds > 0 ? "--seconds" : "--viewport");
    return false;
  }
  if (options.strip && (!options.animation() || options.smooth)) {
    error = !options.animation() ? "--strip makes the frames of an animation (--frames or --seconds), not stills"
                                 : "--strip colours by whole counts of iterations and cannot be combined with --smooth";
    return false;
  }
  if (frames_given && options.seconds > 0) {
    error = "--frames and --seconds are two ways to space the frames; give one";
    return false;
  }
  if (was_given("--colours") && !options.animation()) {
    error = "--colours is for animations (--frames or --seconds); stills have the explorer's colours";
    return false;
  }
  if (options.seconds > 0 && options.seconds * options.fps > static_cast<double>(MAX_SEQUENCE)) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
    error = std::string("--seconds ") + seconds + " at " + std::to_string(options.fps) +
            " frames per second would make more than " + std::to_string(MAX_SEQUENCE) + " frames";
    return false;
  }
  // Frames are held whole; stills go to their file in bands and may be as
  // large as PNG allows, their samples counted in whole numbers.
  const long samples = options.samples();
  if (options.animation() && (options.width > MAX_FRAME_SIDE || options.height > MAX_FRAME_SIDE)) {
    error = "an animation's frames are at most " + std::to_string(MAX_FRAME_SIDE) + " pixels a side, not --size " +
            std::to_string(options.width) + "x" + std::to_string(options.height);
    return false;
  }
  if (options.animation() && options.width * samples * options.height * samples > MAX_PIXELS) {
    error = "--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " with " +
            std::to_string(samples) + "x" + std::to_string(samples) + " samples per pixel makes frames of more than " +
            std::to_string(MAX_PIXELS) + " samples; choose a smaller --size or --supersample";
    return false;
  }
  if (std::max(options.width, options.height) * samples > MAX_SIDE) {
    error = "--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " with " +
            std::to_string(samples) + "x" + std::to_string(samples) + " samples per pixel makes more than " +
            std::to_string(MAX_SIDE) + " samples a side; choose a smaller --size or --supersample";
    return false;
  }
  if (options.rows && (options.animation() || options.rows_last > options.height)) {
    error = options.animation()
                ? "--rows renders a share of a still; animations share their frames with --shard"
                : "--rows " + std::to_string(options.rows_first) + ":" + std::to_string(options.rows_last) +
                      " goes past the picture's " + std::to_string(options.height) + " rows";
    return false;
  }
  if (options.list && !options.video.empty()) {
    error = "--list only prints the frames; make the video in a run without it";
    return false;
  }
  if (was_given("--crf") && options.video.empty()) {
    error = "--crf is for --video";
    return false;
  }
  if (!options.video.empty()) {
    if (!options.animation()) {
      error = "--video needs --seconds or --frames";
      return false;
    }
    if (options.range || options.shard.count > 1) {
      error = std::string("--video assembles the whole animation and cannot be combined with ") +
              (options.range ? "--range" : "--shard other than 1/1");
      return false;
    }
    if (options.width % 2 != 0 || options.height % 2 != 0) {
      error = "--video needs an even width and height";
      return false;
    }
  } else if (was_given("--fps") && options.seconds == 0) {
    error = "--fps is for --seconds and --video";
    return false;
  }
  return true;
}

// One option of the command line, its name split from a value given with
// '=' (--name=value); later values come from the next argument.
struct OptionArgument {
  std::string name;
  std::optional<std::string> inline_value;
};

OptionArgument split_option(const std::string& arg) {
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
  if (options.help || options.version) return options;
  if (!read_inputs(files, options, error) || !options_agree(options, given, error)) return std::nullopt;
  return options;
}
