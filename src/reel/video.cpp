#include "reel/video.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pictures/sequence.h"
#include "reel/child_process.h"
#include "reel/files.h"
#include "reel/stop_signals.h"

namespace {

// A file name as ffmpeg must be given it: through its file protocol, so that
// a name with a colon or a leading dash is never taken for a protocol or an
// option.
std::string ffmpeg_file(const std::string& path) { return "file:" + path; }

// The numbered-frames pattern for ffmpeg: '%' in the directory doubled, so
// that only our own %0Nd is a field.
std::string ffmpeg_pattern(const std::string& dir, int digits) {
  std::string escaped;
  for (char c : dir) escaped += c == '%' ? std::string("%%") : std::string(1, c);
  return join_path(escaped, "frame-%0" + std::to_string(digits) + "d.png");
}

}  // namespace

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const auto colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

std::string video_folder_problem(const std::string& video) {
  const std::string dir = directory_of(video);
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) return "cannot make " + video + ": " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "cannot make " + video + ": " + dir + " is not a folder";
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "cannot make " + video + " in " + dir + ": " + std::strerror(errno);
  return {};
}

std::string assemble_video(const ReelOptions& options, long total) {
  // ffmpeg writes beside the video, and the video gets its name only once it
  // is checked: a full disk or a killed ffmpeg must not leave a broken file
  // under the name, which a run again would refuse to replace.
  const std::string temporary = temporary_beside(options.video, true);
  const RemovedOnStop removed_on_stop(temporary);
  const std::string removed = "; the unfinished video was removed (the frames are in " + options.out_dir + ")";
  const auto failed = [&](const std::string& why) {
    unlink(temporary.c_str());
    return "ffmpeg could not make " + options.video + ": " + why + removed;
  };
  const ChildRun ffmpeg = run_child(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-framerate", std::to_string(options.fps),
       "-start_number", "1", "-i", ffmpeg_file(ffmpeg_pattern(options.out_dir, frame_digits(false, total))),
       "-frames:v", std::to_string(total),
       // H.264 at a constant quality rather than a bit rate: CRF 18 keeps the
       // filaments of a deep zoom, and yuv420p plays everywhere.
       "-c:v", "libx264", "-crf", std::to_string(options.crf), "-preset", "medium", "-pix_fmt", "yuv420p",
       ffmpeg_file(temporary)},
      true);
  if (!ffmpeg.succeeded()) return failed("it " + ffmpeg.how_it_ended());
  // ffmpeg can end with status 0 although the file was never finished
  // ("Error writing trailer ...: No space left on device").
  for (const char* sign : {"No space left on device", "Error writing trailer", "Input/output error",
                           "Disk quota exceeded", "File too large"}) {
    if (ffmpeg.errors.find(sign) != std::string::npos) return failed(std::string("it said \"") + sign + "\"");
  }
  // The video holds every frame only if ffprobe reads each one back.
  const ChildRun probe =
      run_child({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                 "stream=nb_read_packets", "-of", "csv=p=0", ffmpeg_file(temporary)},
                false);
  std::string counted = probe.output;
  while (!counted.empty() && (counted.back() == '\n' || counted.back() == '\r')) counted.pop_back();
  if (!probe.succeeded() || counted != std::to_string(total)) {
    return failed("ffprobe reads back " + (counted.empty() ? std::string("no frames") : counted + " frames") + " of " +
                  std::to_string(total));
  }
  if (const int error = rename_file(temporary, options.video, options.force); error != 0) {
    unlink(temporary.c_str());
    return "cannot name the video " + options.video + ": " +
           (error == EEXIST ? std::string("it exists already (give --force to replace it)") : std::strerror(error)) +
           removed;
  }
  return {};
}
