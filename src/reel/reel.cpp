#include "reel/reel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "reel/colour_map.h"
#include "reel/files.h"
#include "reel/picture.h"
#include "reel/picture_writer.h"
#include "reel/progress.h"
#include "reel/sequence.h"
#include "reel/video.h"
#include "zoomreel_version.h"

namespace {

constexpr const char* PROGRAM = "zoomreel-render";

void report(const std::string& message) { std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str()); }

int write_map(const ReelOptions& options) {
  const std::string path = join_path(directory_of(options.parameter_file), COLOUR_MAP_FILE);
  const FileResult result = write_colour_map(path, options.force);
  if (!result.ok) {
    report(result.message);
    return EXIT_REEL_FAILED;
  }
  std::printf("wrote %s\n", path.c_str());
  return 0;
}

}  // namespace

int run_reel(const std::vector<std::string>& args) {
  std::string error;
  const auto parsed = parse_reel_options(args, error);
  if (!parsed) {
    report(error);
    std::fprintf(stderr, "Try '%s --help' for the options.\n", PROGRAM);
    return EXIT_REEL_USAGE;
  }
  ReelOptions options = *parsed;
  if (options.help) {
    std::fputs(reel_usage(PROGRAM).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", PROGRAM, ZOOMREEL_VERSION);
    return 0;
  }

  std::string text;
  if (const FileResult read = read_whole_file(options.parameter_file, text); !read.ok) {
    report(read.message);
    return EXIT_REEL_USAGE;
  }
  if (options.write_map) return write_map(options);

  const KeyframeFile file = parse_keyframes(text);
  for (const auto& problem : file.problems) {
    std::fprintf(stderr, "%s: %s:%d: %s; skipped\n", PROGRAM, options.parameter_file.c_str(), problem.line,
                 problem.message.c_str());
  }
  if (file.keyframes.empty()) {
    report("no keyframe entries in " + options.parameter_file);
    return EXIT_REEL_USAGE;
  }
  if (options.frames > 0 && file.keyframes.size() < 2) {
    report("an animation needs two keyframes or more; " + options.parameter_file + " has one");
    return EXIT_REEL_USAGE;
  }

  const bool stills = options.frames == 0;
  const long total = sequence_length(static_cast<long>(file.keyframes.size()), options.frames);
  if (total > MAX_SEQUENCE) {
    report("the animation would have " + std::to_string(total) + " frames, more than " + std::to_string(MAX_SEQUENCE));
    return EXIT_REEL_USAGE;
  }
  long first = 1, last = total;
  if (options.range) {
    if (options.range_first > total) {
      report("--range starts at " + std::to_string(options.range_first) + ", past the last of the " +
             std::to_string(total) + (stills ? " keyframes" : " frames"));
      return EXIT_REEL_USAGE;
    }
    first = options.range_first;
    last = std::min(options.range_last, total);
  }

  if (!options.video.empty()) {
    if (!program_on_path("ffmpeg")) {
      report("--video needs ffmpeg, which is not on the PATH (install it, or leave out --video and assemble the "
             "frames with another tool)");
      return EXIT_REEL_USAGE;
    }
    if (!options.force && file_exists(options.video)) {
      report(options.video + " already exists; give --force to replace it");
      return EXIT_REEL_FAILED;
    }
  }

  std::error_code fs_error;
  std::filesystem::create_directories(options.out_dir, fs_error);
  if (fs_error || !std::filesystem::is_directory(options.out_dir, fs_error)) {
    report("cannot use " + options.out_dir + " as the output directory" +
           (fs_error ? ": " + fs_error.message() : std::string(": not a directory")));
    return EXIT_REEL_FAILED;
  }

  std::vector<ReelView> keys;
  for (const auto& keyframe : file.keyframes) keys.push_back(fit_view(keyframe.view, options.width, options.height));

  const int threads =
      options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ProgressBar progress(!options.quiet && isatty(STDERR_FILENO) != 0, last - first + 1, options.height);
  PictureWriter writer(options.width, options.height);
  for (long index = first; index <= last; ++index) {
    const ReelView view = sequence_view(keys, options.frames, index);
    auto picture = render_picture(view, options.width, options.height, threads, &progress.rows_done());
    if (!writer.put(join_path(options.out_dir, sequence_file_name(stills, index, total)), std::move(picture))) break;
    progress.frame_done();
  }
  const std::string write_error = writer.close();
  progress.finish();
  if (!write_error.empty()) {
    report(write_error);
    return EXIT_REEL_FAILED;
  }

  if (!options.video.empty()) {
    if (const std::string failed = assemble_video(options, total); !failed.empty()) {
      report(failed);
      return EXIT_REEL_FAILED;
    }
    std::printf("wrote %s\n", options.video.c_str());
  }
  return 0;
}
