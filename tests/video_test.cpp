// The video of zoomreel-render when things go wrong: a full disk, an ffmpeg
// that is killed or ends as if it had finished, a renderer killed while
// ffmpeg runs. No broken file may stay under the video's name, and the same
// command run again must make the video.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "installed.h"
#include "private_mount.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

// The frames of the video's stream as ffprobe decodes them, or -1.
int frames_in(const std::string& video) {
  // The file: prefix makes ffprobe take the name as a plain path even if it holds a colon. Errors
  // go to /dev/null, so a missing or broken video shows up only as output that holds no number.
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 'file:" +
      video + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  int frames = -1;
  // Without a number to read, fscanf returns 0 or EOF, and both become -1, which no expected frame
  // count equals.
  if (std::fscanf(pipe, "%d", &frames) != 1) frames = -1;
  pclose(pipe);
  return frames;
}

std::string names_in(const std::string& dir) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(dir)) names += entry.path().filename().string() + " ";
  return names;
}

std::string three_entries() {
  return entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
         entry_for({{-0.5, 0.0, -2.0, -1.5, 0.0, 0.0}, 80.0}, 2);
}

// An executable script of this text in dir, under the name.
void write_script(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  write_bytes(path, "#!/bin/sh\n" + text);
  // The shell finds the script through PATH and runs it by name only if it is executable.
  fs::permissions(path, fs::perms::owner_all);
}

// Sets PATH for its lifetime.
class PathSet {
 public:
  explicit PathSet(const std::string& path) {
    const char* saved = std::getenv("PATH");
    // The value is copied before setenv runs, because setenv may invalidate the pointer that
    // getenv returned.
    saved_ = saved != nullptr ? saved : "";
    setenv("PATH", path.c_str(), 1);
  }
  ~PathSet() { setenv("PATH", saved_.c_str(), 1); }
  // A copy would restore PATH a second time, at the end of its own life.
  PathSet(const PathSet&) = delete;
  PathSet& operator=(const PathSet&) = delete;

 private:
  std::string saved_;
};

TEST(VideoFailure, AFullDiskLeavesNoVideoAndTheSameRunMakesItOnceThereIsRoom) {
  REQUIRE_PROGRAMS("ffmpeg ffprobe");
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, three_entries());
  // Only the video has a relative name, so it alone lands in the small file system that is the
  // current folder inside the lambda. The frames and the parameter file stay in dir and take none
  // of its 64 KB.
  const std::vector<std::string> args = {"--size",   "640x480", "--frames", "3",     "--supersample",   "1",
                                         "--crf",    "0",       "--quiet",  "--out", in(dir, "frames"), "--video",
                                         "zoom.mp4", par};
  // Three lossless frames of 640 x 480 take more than 64 KB.
  const auto outcome = private_mount::run_on_tmpfs(0, "size=64k", [&]() -> std::string {
    // The lambda reports a failure as text, and an empty string means that every step passed.
    testing::internal::CaptureStderr();
    const int status = run(args);
    const std::string said = testing::internal::GetCapturedStderr();
    if (status != EXIT_REEL_FAILED) return "status " + std::to_string(status) + " on a full disk: " + said;
    if (said.find("the unfinished video was removed") == std::string::npos) return "not said: " + said;
    if (!names_in(".").empty()) return "left on the full disk: " + names_in(".");
    char here[4096];
    // Remounting changes the size limit in place, so the second run meets the same folder as the
    // first one left it. The mount point has to be named by its path, hence getcwd.
    if (getcwd(here, sizeof here) == nullptr || mount(nullptr, here, nullptr, MS_REMOUNT, "size=64m") != 0) {
      return "cannot give the file system room";
    }
    if (const int again = run(args); again != 0) return "status " + std::to_string(again) + " with room";
    if (names_in(".") != "zoom.mp4 ") return "in the folder: " + names_in(".");
    if (const int frames = frames_in("zoom.mp4"); frames != 3) return std::to_string(frames) + " frames";
    return {};
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here, so no small file system to fill";
  EXPECT_EQ(outcome.failure, "");
}

TEST(VideoFailure, AnFfmpegKilledOrEndingEarlyLeavesNoVideoAndTheRunAgainMakesIt) {
  REQUIRE_PROGRAMS("ffmpeg ffprobe");
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, three_entries());
  fs::create_directory(in(dir, "bin"));
  fs::create_directory(in(dir, "video"));
  const std::string video = in(dir, "video/zoom.mp4");
  const std::vector<std::string> args = {"--size", "64x48",           "--frames", "3",   "--quiet",
                                         "--out",  in(dir, "frames"), "--video",  video, par};
  // Each writes a little of the video, then dies or claims success.
  const struct {
    const char* what;
    // The empty loop leaves the last argument, the output name, in $last, and ${last#file:} strips
    // the prefix: file:/a/b.mp4 becomes /a/b.mp4. The script thus writes four bytes to the very
    // place where ffmpeg was told to put the video.
    const char* script;
  } fakes[] = {
      {"killed", "for last; do :; done\nprintf 'moov' > \"${last#file:}\"\nkill -9 $$\n"},
      {"exits 0 early", "for last; do :; done\nprintf 'moov' > \"${last#file:}\"\nexit 0\n"},
      {"no space, exit 0",
       "for last; do :; done\nprintf 'moov' > \"${last#file:}\"\n"
       "echo \"Error writing trailer of $last: No space left on device\" >&2\nexit 0\n"},
  };
  for (const auto& fake : fakes) {
    write_script(in(dir, "bin"), "ffmpeg", fake.script);
    {
      // The fake comes first and hides the real ffmpeg, while the other programs are still found
      // further on. The block's end restores PATH, so the run after it uses the real ffmpeg.
      const PathSet path(in(dir, "bin") + ":" + std::getenv("PATH"));
      testing::internal::CaptureStderr();
      EXPECT_EQ(run(args), EXIT_REEL_FAILED) << fake.what;
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find("ffmpeg could not make " + video), std::string::npos) << fake.what << ": " << said;
      EXPECT_EQ(names_in(in(dir, "video")), "") << fake.what;
    }
    ASSERT_EQ(run(args), 0) << fake.what;
    EXPECT_EQ(frames_in(video), 3) << fake.what;
    // The next round must start without a video, since a run without --force fails when one is
    // there.
    fs::remove(video);
  }
  // A video made again replaces the old one only with --force.
  ASSERT_EQ(run(args), 0);
  EXPECT_EQ(run(args), EXIT_REEL_FAILED);
  std::vector<std::string> forced = args;
  forced.insert(forced.begin(), "--force");
  EXPECT_EQ(run(forced), 0);
  EXPECT_EQ(frames_in(video), 3);
  EXPECT_EQ(names_in(in(dir, "video")), "zoom.mp4 ");
}

// Whether process pid has ended (a zombie that nobody reaps has too).
bool ended(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  // The line reads like "4711 (sleep) Z 1 ...". The program name in brackets may itself hold
  // brackets or spaces, so the state is looked for after the last closing one. An empty text
  // counts as ended.
  const auto close = stat.rfind(')');
  return stat.empty() || close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

TEST(VideoFailure, ARendererKilledWhileFfmpegRunsTakesFfmpegWithIt) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, three_entries());
  fs::create_directory(in(dir, "bin"));
  const std::string pid_file = in(dir, "ffmpeg.pid");
  // An ffmpeg that would run on for a while; ffprobe is only looked for.
  write_script(in(dir, "bin"), "ffmpeg",
               "echo $$ > '" + pid_file + ".part'\nmv '" + pid_file + ".part' '" + pid_file + "'\nexec sleep 60\n");
  write_script(in(dir, "bin"), "ffprobe", "exit 1\n");

  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  const pid_t renderer = fork();
  ASSERT_GE(renderer, 0);
  if (renderer == 0) {
    // Set in the child only, so the test's own PATH stays as it is. The script needs the system
    // folders for mv and sleep.
    setenv("PATH", (in(dir, "bin") + ":/usr/bin:/bin").c_str(), 1);
    // With _exit the child never returns into the test, where it would delete the shared folder
    // and go on with the remaining tests.
    _exit(run({"--size", "16x12", "--frames", "3", "--quiet", "--out", in(dir, "frames"), "--video",
               in(dir, "zoom.mp4"), par}));
  }
  pid_t ffmpeg = 0;
  // Up to 6000 waits of 10 ms, about a minute, for the script to report its number.
  for (int i = 0; i < 6000 && ffmpeg == 0; ++i) {
    if (const std::string text = read_bytes(pid_file); !text.empty()) ffmpeg = std::stoi(text);
    if (ffmpeg == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL cannot be caught, so the renderer gets no chance to stop ffmpeg itself. The kill and
  // the wait come before the assertion, which would otherwise leave the child running when it
  // fails.
  kill(renderer, SIGKILL);
  int status = 0;
  waitpid(renderer, &status, 0);
  ASSERT_GT(ffmpeg, 0) << "ffmpeg never started";
  bool gone = false;
  for (int i = 0; i < 6000 && !gone; ++i) {  // a minute: only a hang reaches it
    gone = ended(ffmpeg);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "ffmpeg (process " << ffmpeg << ") runs on without its renderer";
  if (!gone) kill(ffmpeg, SIGKILL);
}

TEST(MovieVideo, TheVideoHoldsEveryFrame) {
  REQUIRE_PROGRAMS("ffmpeg ffprobe");
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), zoom_entries());
  ASSERT_EQ(run({"--size", "64x48", "--seconds", "0.5", "--fps", "24", "--crf", "23", "--quiet", "--out",
                 in(dir, "frames"), "--video", in(dir, "zoom.mp4"), in(dir, "zoomreel.par")}),
            0);
  const std::string probe =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,width,height,codec_name -of csv=p=0 '" +
      in(dir, "zoom.mp4") + "' > '" + in(dir, "probe.txt") + "'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  // ffprobe prints the fields in its own order, not in the order asked for: codec, width, height,
  // then the frames counted.
  EXPECT_EQ(read_bytes(in(dir, "probe.txt")), "h264,64,48,12\n");  // 0.5 s at 24 fps
}

}  // namespace
