#include "reel/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "reel/files.h"
#include "reel/picture_writer.h"
#include "reel/reel.h"
#include "reel/run_report.h"
#include "reel/still_bands.h"
#include "reel/video.h"

namespace {

// The name of a frame in dir numbered past `last`, or empty.
std::string stale_frame(const std::string& dir, long last) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (frame_file_number(name) > last) return name;
  }
  return {};
}

// The first folder of path (path itself included) that is a symbolic link
// to nothing, and where it leads; empty when there is none. Making the
// folders stops there with "File exists", which would not be the reason.
std::pair<std::string, std::string> dangling_link(const std::string& path) {
  std::filesystem::path prefix;
  for (const auto& part : std::filesystem::path(path)) {
    prefix /= part;
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(prefix, error))) continue;
    if (std::filesystem::exists(std::filesystem::status(prefix, error))) continue;
    const auto target = std::filesystem::read_symlink(prefix, error);
    return {prefix.string(), error ? std::string("?") : target.string()};
  }
  return {};
}

}  // namespace

void remove_leftovers(const std::string& dir) {
  if (const int removed = remove_stale_temporaries(dir); removed > 0) {
    report("removed " + std::to_string(removed) + (removed == 1 ? " unfinished file" : " unfinished files") +
           " left in " + dir + " by runs that were stopped");
  }
}

// Leaves out of numbers, in a share and unless --force, the pictures that
// are already complete in the output directory, so that a share run again
// after a failure renders only what is missing.
// A name of a picture held by something other than a file (a FIFO, a
// device, a folder) is refused: it is nobody's picture, and not ours to
// replace.
bool leave_out_complete(const ReelOptions& options, const Sequence& sequence, std::vector<long>& numbers) {
  if (options.shard_text.empty() || options.force) return true;
  std::string not_a_file;
  const auto complete = [&](long number) {
    const std::string path = picture_file(options, sequence, number);
    struct stat info {};
    if (not_a_file.empty() && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) not_a_file = path;
    return picture_complete(path, options.width, still_shape(options).rows);
  };
  const std::size_t before = numbers.size();
  numbers.erase(std::remove_if(numbers.begin(), numbers.end(), complete), numbers.end());
  if (!not_a_file.empty()) {
    report(not_a_file +
           " is not a regular file, so it cannot be a picture or be replaced by one: remove it or "
           "use another --out");
    return false;
  }
  if (const std::size_t kept = before - numbers.size(); kept > 0) {
    report("share " + std::to_string(options.shard.index) + "/" + std::to_string(options.shard.count) + ": " +
           std::to_string(kept) + " of its pictures are already in " + options.out_dir + "; rendering the other " +
           std::to_string(numbers.size()));
  }
  return true;
}

// What --video needs, found before any frame is rendered.
Ending check_video(const ReelOptions& options) {
  if (options.video.empty()) return std::nullopt;
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    if (!program_on_path(tool)) {
      report(std::string("--video needs ffmpeg and ffprobe, and ") + tool +
             " is not on the PATH (install ffmpeg, or leave out --video and assemble the frames with another tool)");
      return EXIT_REEL_USAGE;
    }
  }
  if (!options.force && file_exists(options.video)) {
    report(options.video + " already exists; give --force to replace it");
    return EXIT_REEL_FAILED;
  }
  // Found now rather than after every frame is rendered.
  if (const std::string problem = video_folder_problem(options.video); !problem.empty()) {
    report(problem);
    return EXIT_REEL_FAILED;
  }
  return std::nullopt;
}

// The output directory, made where it is missing, writable and free of what
// stopped runs and other animations left there.
Ending prepare_output(const ReelOptions& options, const Sequence& sequence) {
  std::error_code fs_error;
  std::filesystem::create_directories(options.out_dir, fs_error);
  if (fs_error) {
    if (const auto [link, target] = dangling_link(options.out_dir); !link.empty()) {
      report("cannot use " + options.out_dir + " as the output directory: " + link + " is a symbolic link to " +
             target + ", which does not exist");
      return EXIT_REEL_FAILED;
    }
  }
  if (fs_error || !std::filesystem::is_directory(options.out_dir, fs_error)) {
    report("cannot use " + options.out_dir + " as the output directory" +
           (fs_error ? ": " + fs_error.message() : std::string(": not a directory")));
    return EXIT_REEL_FAILED;
  }
  if (access(options.out_dir.c_str(), W_OK | X_OK) != 0) {
    report("cannot write the pictures into " + options.out_dir + ": " + std::strerror(errno));
    return EXIT_REEL_FAILED;
  }
  remove_leftovers(options.out_dir);
  if (!options.video.empty()) remove_leftovers(directory_of(options.video));
  if (!sequence.stills && !options.force) {
    if (const std::string stale = stale_frame(options.out_dir, sequence.last); !stale.empty()) {
      report(join_path(options.out_dir, stale) + " is past this animation's last frame " +
             std::to_string(sequence.last) +
             ", so the folder holds another animation's frames: remove them, use another --out, or give --force");
      return EXIT_REEL_FAILED;
    }
  }
  return std::nullopt;
}
