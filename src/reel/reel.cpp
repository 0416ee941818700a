#include "reel/reel.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "deep/deep_picture.h"
#include "deep/deep_view.h"
#include "formats/printable.h"
#include "kernel/iteration_limit.h"
#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/deep_frames.h"
#include "reel/deep_memory.h"
#include "reel/dive.h"
#include "reel/files.h"
#include "reel/map_writer.h"
#include "reel/nucleus_command.h"
#include "reel/output_folder.h"
#include "reel/precision_note.h"
#include "reel/recolour.h"
#include "reel/run_pictures.h"
#include "reel/run_report.h"
#include "reel/shard.h"
#include "reel/still_join.h"
#include "reel/video.h"
#include "zoomreel_version.h"

namespace {

// After --help, --version and --list: 0 when every byte reached standard
// output, otherwise EXIT_REEL_FAILED with one line (errno set to 0 before the
// text was printed tells the write's reason). Scripts read the listing,
// and one cut short by a full disk must not pass for the whole.
int output_written() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  const int error = errno;
  report(std::string("cannot write to standard output: ") + (error != 0 ? std::strerror(error) : "a write failed"));
  return EXIT_REEL_FAILED;
}

// The view a picture shows of an entry's view: fitted to the picture's shape,
// or with --viewport as it stands, stretched over the explorer's pixels.
ReelView picture_view(const ReelOptions& options, const ReelView& view) {
  return options.viewport > 0 ? view : fit_view(view, options.width, options.height);
}

// The sign of a deep extent's decimal as a stand-in extent: -1, 1, or 0
// where its digits are all zeros.
double deep_sign(const std::string& extent) {
  const bool any = extent.find_first_of("123456789") < extent.find_first_of("eE");
  if (!any) return 0.0;
  return !extent.empty() && extent[0] == '-' ? -1.0 : 1.0;
}

std::string negated_deep(const std::string& extent) {
  if (!extent.empty() && extent[0] == '-') return extent.substr(1);
  if (!extent.empty() && extent[0] == '+') return "-" + extent.substr(1);
  return "-" + extent;
}

Sequence make_sequence(const ReelOptions& options, const KeyframeFile& file) {
  std::vector<ReelView> keys;
  std::vector<long> numbers;
  for (const auto& keyframe : file.keyframes) {
    keys.push_back(picture_view(options, keyframe.view));
    numbers.push_back(keyframe.position);
  }
  const bool steady = options.colours == ReelColours::steady;
  std::vector<std::optional<DeepEntry>> deep;
  for (const auto& keyframe : file.keyframes) deep.push_back(keyframe.deep);
  if (options.animation()) {
    // A key the other way round would flip the picture over between two
    // frames: it is drawn the first key's way round, and named. A deep key
    // counts by its own extents' signs (its nearest view's may be 0), and is
    // turned as the others are.
    std::vector<ReelView> signs = keys;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!deep[k]) continue;
      signs[k].half_width = deep_sign(deep[k]->half_width);
      signs[k].half_height = deep_sign(deep[k]->half_height);
    }
    const std::vector<KeyTurn> turns = orient_like_first(signs);
    for (std::size_t k = 0; k < turns.size(); ++k) {
      const bool x = turns[k] == KeyTurn::half_turn || turns[k] == KeyTurn::left_right;
      const bool y = turns[k] == KeyTurn::half_turn || turns[k] == KeyTurn::top_bottom;
      if (x) keys[k].half_width = -keys[k].half_width;
      if (y) keys[k].half_height = -keys[k].half_height;
      if (deep[k] && x) deep[k]->half_width = negated_deep(deep[k]->half_width);
      if (deep[k] && y) deep[k]->half_height = negated_deep(deep[k]->half_height);
      if (turns[k] == KeyTurn::none || options.quiet) continue;
      const char* how = turns[k] == KeyTurn::half_turn    ? "turned by half a turn"
                        : turns[k] == KeyTurn::left_right ? "mirrored left to right"
                                                          : "mirrored top to bottom";
      report(options.parameter_file + ":" + std::to_string(file.keyframes[k].line) + ": the corners of ZoomReel" +
             std::to_string(file.keyframes[k].number) +
             " run the other way from the first keyframe's (its picture is " + how +
             "); the animation shows it the first keyframe's way round");
    }
  }
  Sequence sequence;
  if (options.frames > 0) {
    sequence = spaced_animation(std::move(keys), options.frames, steady);
  } else if (options.seconds > 0) {
    sequence = timed_animation(std::move(keys), frames_for_seconds(options.seconds, options.fps), steady);
  } else {
    sequence = still_sequence(std::move(keys), std::move(numbers));
  }
  sequence.deep = std::move(deep);
  return sequence;
}

// Deep entries go into stills and animations by --frames; a run by length
// (--seconds) spreads its frames by the keys' zoom in doubles, and the
// explorer's pixels (--viewport) are in doubles.
Ending refuse_deep_entries(const ReelOptions& options, const KeyframeFile& file) {
  for (const auto& keyframe : file.keyframes) {
    if (!keyframe.deep) continue;
    DeepFrame frame;
    std::string error;
    if (!deep_frame_from_view(*keyframe.deep, frame, error)) {
      std::fprintf(stderr, "%s: %s:%d: %s\n", REEL_PROGRAM, printable(options.parameter_file).c_str(), keyframe.line,
                   error.c_str());
      return EXIT_REEL_USAGE;
    }
    if (options.seconds <= 0 && options.viewport == 0) continue;
    std::fprintf(stderr,
                 "%s: %s:%d: the entry holds a deep view, which goes into stills and animations by --frames, "
                 "not with --seconds or --viewport\n",
                 REEL_PROGRAM, printable(options.parameter_file).c_str(), keyframe.line);
    return EXIT_REEL_USAGE;
  }
  return std::nullopt;
}

// One line per picture: number, centre, half extents, limit, perturbation,
// and, after a picture whose neighbouring pixels (at the run's size and
// samples) are one point in the extended format, the path it takes: "deep"
// (perturbation in MPFR) or "precision-limit" (the explorer's kernel, for a
// picture with a perturbation).
void list_pictures(const Sequence& sequence, const std::vector<long>& numbers, int width, int height) {
  for (const long number : numbers) {
    if (DeepFrame frame; deep_sequence_frame(sequence, number, width, height, frame)) {
      const DeepView deep = deep_view_from_frame(frame);
      std::printf("%ld %s %s %s %s %lu 0 0 deep\n", number, deep.center_re.c_str(), deep.center_im.c_str(),
                  deep.half_width.c_str(), deep.half_height.c_str(), static_cast<unsigned long>(deep.limit));
      continue;
    }
    const ReelView v = sequence_view(sequence, number);
    const char* path = picture_path_name(v, width, height);
    std::printf("%ld %.17g %.17g %.17g %.17g %ld %.17g %.17g%s%s\n", number, v.center_x, v.center_y, v.half_width,
                v.half_height, effective_limit(v.limit), v.param_re, v.param_im, *path ? " " : "", path);
  }
}

// Says which of the run's pictures are past the precision limit, if any;
// returns them.
std::vector<long> note_precision_limit(const ReelOptions& options, const Sequence& sequence,
                                       const std::vector<long>& numbers) {
  const int samples = options.samples();
  const int width = options.width * samples, height = options.height * samples;
  // Past the limit in the extended format, or drawn from a deep entry.
  std::vector<long> past, deep, flat;
  const bool any_deep_key = std::any_of(sequence.deep.begin(), sequence.deep.end(),
                                        [](const std::optional<DeepEntry>& key) { return key.has_value(); });
  for (const long number : numbers) {
    DeepFrame frame;
    const bool from_deep_entry = any_deep_key && deep_picture_frame(options, sequence, number, frame);
    const ReelView view = sequence_view(sequence, number);
    if (!from_deep_entry && !pixels_merge(view, width, height)) continue;
    past.push_back(number);
    const bool by_deep_path = from_deep_entry || (options.viewport == 0 && takes_deep_path(view, width, height));
    (by_deep_path ? deep : flat).push_back(number);
  }
  if (!options.quiet) {
    if (!deep.empty()) report(deep_path_note(sequence.stills, deep));
    if (!flat.empty()) report(precision_limit_note(sequence.stills, flat));
  }
  return past;
}

// The keyframes of the parameter file's text, each problem reported on the
// way, without those whose view is beyond the doubles.
Ending read_keyframes(const ReelOptions& options, const std::string& text, KeyframeFile& file) {
  file = parse_keyframes(text);
  for (const auto& problem : file.problems) {
    // The message quotes the file already escaped.
    std::fprintf(stderr, "%s: %s:%d: %s; skipped\n", REEL_PROGRAM, printable(options.parameter_file).c_str(),
                 problem.line, problem.message.c_str());
  }
  // A view beyond the doubles would be drawn in two colours without a word.
  std::erase_if(file.keyframes, [&](const Keyframe& keyframe) {
    const ReelView fitted = picture_view(options, keyframe.view);
    if (view_is_finite(fitted, options.width, options.height)) return false;
    char view[160];
    std::snprintf(view, sizeof view, "centre %g %g, half width %g, half height %g", fitted.center_x, fitted.center_y,
                  fitted.half_width, fitted.half_height);
    std::fprintf(stderr, "%s: %s:%d: the entry's view is beyond the range of numbers (%s); skipped\n", REEL_PROGRAM,
                 printable(options.parameter_file).c_str(), keyframe.line, view);
    return true;
  });
  if (file.keyframes.empty()) {
    report("no keyframe entries in " + options.parameter_file);
    return EXIT_REEL_USAGE;
  }
  // --dive adds a keyframe of its own after the last.
  if (options.animation() && file.keyframes.size() < 2 && options.dive.empty()) {
    report("an animation needs two keyframes or more; " + options.parameter_file + " has one");
    return EXIT_REEL_USAGE;
  }
  return std::nullopt;
}

// The colour map of each keyframe (see colour_maps_of).
Ending colour_maps(const ReelOptions& options, const KeyframeFile& file, std::vector<ColourMap>& maps) {
  std::string note;
  if (const Outcome read = colour_maps_of(options.parameter_file, options.map_file, file, maps, note); !read.ok()) {
    report(read.message());
    return EXIT_REEL_USAGE;
  }
  if (!note.empty() && !options.quiet) report(note);
  return std::nullopt;
}

// The pictures of this run, by number: those of the range and the share
// that the sequence has.
Ending choose_pictures(const ReelOptions& options, const Sequence& sequence, std::vector<long>& numbers) {
  const long total = sequence.last;
  if (total > MAX_SEQUENCE) {
    report("the animation would have " + std::to_string(total) + " frames, more than " + std::to_string(MAX_SEQUENCE));
    return EXIT_REEL_USAGE;
  }
  long first = 1, last = total;
  if (options.range) {
    if (options.range_first > total) {
      report("--range starts at " + std::to_string(options.range_first) + ", past the last of the " +
             std::to_string(total) + (sequence.stills ? " keyframes" : " frames"));
      return EXIT_REEL_USAGE;
    }
    first = options.range_first;
    last = std::min(options.range_last, total);
  }
  if (options.strip && options.shard.count > 1) {
    // A strip serves a run of neighbouring frames: each share takes one
    // run, so that it computes little of the strip that another share
    // computes too.
    const long total_here = last - first + 1;
    const long from = first + (options.shard.index - 1) * total_here / options.shard.count;
    const long to = first + options.shard.index * total_here / options.shard.count - 1;
    for (long number = from; number <= to; ++number) {
      if (sequence_has(sequence, number)) numbers.push_back(number);
    }
    return std::nullopt;
  }
  for (long number = first_of_shard(options.shard, first); number <= last; number += options.shard.count) {
    if (sequence_has(sequence, number)) numbers.push_back(number);
  }
  return std::nullopt;
}

// The frames assembled into the video, where one is asked for.
Ending make_video(const ReelOptions& options, long total, bool shown) {
  if (options.video.empty()) return std::nullopt;
  // ffmpeg takes a while for a long movie: say what is going on meanwhile.
  if (shown) report("assembling " + options.video + " from " + std::to_string(total) + " frames with ffmpeg ...");
  if (const std::string failed = assemble_video(options, total); !failed.empty()) {
    report(failed);
    return EXIT_REEL_FAILED;
  }
  std::printf("wrote %s\n", printable(options.video).c_str());
  return std::nullopt;
}

// Raw data is every sample iterated in the extended format: pictures past
// its precision take the deep path, which has none.
Ending refuse_raw_past_precision(const ReelOptions& options, const Sequence& sequence, const std::vector<long>& past) {
  if ((!options.raw && !options.raw_only) || past.empty()) return std::nullopt;
  report(std::string(options.raw ? "--raw" : "--raw-only") + ": " + (sequence.stills ? "still " : "frame ") +
         std::to_string(past.front()) +
         " is past the extended format's precision (drawn by the deep path, which keeps no raw data); "
         "render raw data of views within it");
  return EXIT_REEL_USAGE;
}

}  // namespace

int run_reel(const std::vector<std::string>& args) {
  // A tool of its own, with no options of a run.
  if (!args.empty() && args[0] == "--nucleus") return run_nucleus(args);
  std::string error;
  const auto parsed = parse_reel_options(args, error);
  if (!parsed) {
    report(error);
    std::fprintf(stderr, "Try '%s --help' for the options.\n", REEL_PROGRAM);
    return EXIT_REEL_USAGE;
  }
  const ReelOptions& options = *parsed;
  if (options.help) {
    errno = 0;
    std::fputs(reel_usage(REEL_PROGRAM).c_str(), stdout);
    return output_written();
  }
  if (options.version) {
    errno = 0;
    std::printf("%s %s\n", REEL_PROGRAM, ZOOMREEL_VERSION);
    return output_written();
  }

  if (options.join) {
    remove_leftovers(directory_of(options.join_file));
    if (const std::string failed = join_strips(options.strips, options.join_file, options.force); !failed.empty()) {
      report(failed);
      return EXIT_REEL_FAILED;
    }
    std::printf("wrote %s\n", printable(options.join_file).c_str());
    return 0;
  }
  if (!options.recolour.empty()) return run_recolour(options);
  std::string text;
  if (const Outcome read = read_whole_file(options.parameter_file, text); !read.ok()) {
    report(read.message());
    return EXIT_REEL_USAGE;
  }
  if (options.write_map) return write_map(options);
  KeyframeFile file;
  if (const Ending end = read_keyframes(options, text, file)) return *end;

  if (const Ending end = refuse_deep_entries(options, file)) return *end;
  std::vector<StepLimit> dive_limits;
  if (!options.dive.empty()) {
    std::string failed;
    const int threads =
        options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (const int status = append_dive(options.dive, threads, file, dive_limits, failed); status != 0) {
      report(failed);
      return status;
    }
  }
  Sequence sequence = make_sequence(options, file);
  sequence.last_step_limits = std::move(dive_limits);
  std::vector<long> numbers;
  if (const Ending end = choose_pictures(options, sequence, numbers)) return *end;
  const std::vector<long> past = note_precision_limit(options, sequence, numbers);
  if (const Ending end = refuse_raw_past_precision(options, sequence, past)) return *end;
  if (options.list) {
    errno = 0;
    list_pictures(sequence, numbers, options.width * options.samples(), options.height * options.samples());
    return output_written();
  }

  std::vector<ColourMap> maps;
  if (const Ending end = colour_maps(options, file, maps)) return *end;
  if (const Ending end = check_video(options)) return *end;
  if (const Ending end = refuse_deep_beyond_memory(options, sequence, numbers)) return *end;
  if (const Ending end = prepare_output(options, sequence)) return *end;
  if (numbers.empty()) {
    // Not a failure: more shares than pictures leave some with none.
    report("share " + std::to_string(options.shard.index) + "/" + std::to_string(options.shard.count) +
           " has none of the pictures of this run; nothing to render");
    return 0;
  }
  if (!leave_out_complete(options, sequence, numbers)) return EXIT_REEL_FAILED;

  const bool shown = !options.quiet && isatty(STDERR_FILENO) != 0;
  if (const Ending end = render_pictures(options, sequence, numbers, maps, past, shown)) return *end;
  if (const Ending end = make_video(options, sequence.last, shown)) return *end;
  return 0;
}
