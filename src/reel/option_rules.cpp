/*
 * Checks the parsed options against each other before any work starts. The rules run in a fixed
 * order and the first one broken puts its message in `error` and returns false, so a command line
 * with several conflicts hears of one. Two sources are consulted: the values in `options`, and
 * `given`, the option names as typed, which tells an option that was written out from one left at
 * its default. --join is settled at once, while raw and recolour runs that pass their own rules go
 * on through the general ones.
 */
#include "reel/option_rules.h"

#include <algorithm>
#include <cstdio>

namespace {

// The rules of --recolour, --raw and --raw-only.
bool raw_options_agree(const ReelOptions& options, const std::vector<std::string>& given, std::string& error) {
  // This is a list of what is allowed, so a new option is refused with --recolour until its name
  // is added here.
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
  // The first match names the conflict, so the order of the branches decides which one the user
  // reads about.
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
    // With both raw options set, the first branch has already named --raw-only as the other, so
    // the prefix has to be --raw. In the other branches just one of the two is set.
    error = std::string(options.raw ? "--raw" : "--raw-only") + " cannot be combined with " + other;
    return false;
  }
  // The cast makes the whole product run in long. Samples count in both directions: 4000x3000 at
  // 2x2 is 48000000.
  const long samples = static_cast<long>(options.width) * options.height * options.samples() * options.samples();
  if (samples > MAX_PIXELS) {
    error = "raw data holds a picture whole: at most " + std::to_string(MAX_PIXELS) + " samples, not " +
            std::to_string(options.width) + "x" + std::to_string(options.height) + " at " +
            std::to_string(options.samples()) + "x" + std::to_string(options.samples());
    return false;
  }
  return true;
}

}  // namespace

bool options_agree(const ReelOptions& options, const std::vector<std::string>& given, std::string& error) {
  const auto was_given = [&](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
  const bool frames_given = was_given("--frames");
  // Returning here skips every later rule, which is sound because nothing but these three names
  // can have been given.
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
  // Passing is not the end: a raw run must still meet the size, strip and shard rules below.
  if (!options.recolour.empty() || options.raw || options.raw_only) {
    if (!raw_options_agree(options, given, error)) return false;
  }
  // Options with a default, such as --size, are looked up by name, since their values do not show
  // whether they were typed.
  if (options.write_map &&
      (options.animation() || was_given("--size") || was_given("--out") || options.range || !options.video.empty() ||
       was_given("--fps") || options.list || was_given("--supersample") || options.supersample_all || options.smooth ||
       was_given("--colours") || options.rows || !options.map_file.empty())) {
    error = "--write-map writes only the colour map; render in a run without it";
    return false;
  }
  if (options.viewport > 0) {
    // render_explorer_still returns a picture of zeros for a width this test refuses, so a bad
    // width has to stop here: 7 is odd, 4 too small, 322 too large.
    if (!viewport_width_allowed(options.viewport)) {
      error = std::string("--viewport wants ") + VIEWPORT_WANTS + ", not \"" + std::to_string(options.viewport) + "\"";
      return false;
    }
    // Supersampling is tested by value, so an explicit --supersample 1 passes. The --write-map
    // rule above does not look at the viewport, which is why that pair is caught here.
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
  // --frames is left out on purpose of the test, as a dive can be animated that way.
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
  // Looked up by name, so the clash is found whatever number --frames carries.
  if (frames_given && options.seconds > 0) {
    error = "--frames and --seconds are two ways to space the frames; give one";
    return false;
  }
  if (was_given("--colours") && !options.animation()) {
    error = "--colours is for animations (--frames or --seconds); stills have the explorer's colours";
    return false;
  }
  // Compared as doubles, so a huge --seconds is refused before anything turns it into a whole
  // number of frames. 10 seconds at 30 frames per second count as 300; exactly MAX_SEQUENCE still
  // passes.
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
  // The side limit comes before the product below, which then multiplies sides already known to be
  // bounded.
  if (options.animation() && (options.width > MAX_FRAME_SIDE || options.height > MAX_FRAME_SIDE)) {
    error = "an animation's frames are at most " + std::to_string(MAX_FRAME_SIDE) + " pixels a side, not --size " +
            std::to_string(options.width) + "x" + std::to_string(options.height);
    return false;
  }
  // samples is a long and sits in the first product, so the sum is done in long: 1920x1080 at 2x2
  // is 3840 times 2160, or 8294400 samples.
  if (options.animation() && options.width * samples * options.height * samples > MAX_PIXELS) {
    error = "--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " with " +
            std::to_string(samples) + "x" + std::to_string(samples) + " samples per pixel makes frames of more than " +
            std::to_string(MAX_PIXELS) + " samples; choose a smaller --size or --supersample";
    return false;
  }
  // Holds for stills as well, by the longer side alone: 10000x8000 at 3x3 makes 30000 samples a
  // side.
  if (std::max(options.width, options.height) * samples > MAX_SIDE) {
    error = "--size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " with " +
            std::to_string(samples) + "x" + std::to_string(samples) + " samples per pixel makes more than " +
            std::to_string(MAX_SIDE) + " samples a side; choose a smaller --size or --supersample";
    return false;
  }
  // The last row may equal the height: with 1080 rows, 541:1080 passes and 541:1081 does not.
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
    // A shard of 1/1 is the whole animation, so only a count above 1 is refused.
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
    // Reached only without --video. With --seconds the rate sets the number of frames; with
    // --frames alone, or for a still, it would change nothing.
    error = "--fps is for --seconds and --video";
    return false;
  }
  return true;
}
