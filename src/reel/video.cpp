#include "reel/video.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reel/files.h"
#include "reel/sequence.h"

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

std::string assemble_video(const ReelOptions& options, long total) {
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", options.force ? "-y" : "-n",
      "-framerate", std::to_string(options.fps), "-start_number", "1",
      "-i", ffmpeg_file(ffmpeg_pattern(options.out_dir, frame_digits(false, total))),
      "-frames:v", std::to_string(total),
      // H.264 at a constant quality rather than a bit rate: CRF 18 keeps the
      // filaments of a deep zoom, and yuv420p plays everywhere.
      "-c:v", "libx264", "-crf", std::to_string(options.crf), "-preset", "medium", "-pix_fmt", "yuv420p",
      ffmpeg_file(options.video)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return std::string("cannot start ffmpeg: ") + std::strerror(errno);
  if (child == 0) {
    execvp("ffmpeg", argv.data());
    const char* message = "zoomreel-render: cannot run ffmpeg\n";
    if (write(STDERR_FILENO, message, std::strlen(message)) < 0) {
      // nothing more can be said
    }
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("lost track of ffmpeg: ") + std::strerror(errno);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "ffmpeg could not make " + options.video + " (the frames are in " + options.out_dir + ")";
  }
  return {};
}
