// Where zoomreel-render puts its pictures: an output folder or a video's
// folder that cannot be written is found before anything is rendered, the
// temporary files of killed runs are cleared, and a FIFO among the pictures
// stops nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "private_mount.h"
#include "reel/reel.h"
#include "reel/stop_signals.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

std::string two_entries() {
  return entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
         entry_for({{-0.5, 0.0, -2.0, -1.5, 0.0, 0.0}, 80.0}, 2);
}

// Runs the tool with stderr captured; returns the status.
int run_saying(const std::vector<std::string>& args, std::string& said) {
  testing::internal::CaptureStderr();
  const int status = run(args);
  said = testing::internal::GetCapturedStderr();
  return status;
}

// Runs the tool in a child process that the alarm ends if it hangs; returns
// its wait status.
int run_unless_it_hangs(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);
    _exit(run(args));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

std::string host() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(ReelOutputs, AVideosMissingFolderIsFoundBeforeAnyFrameIsRendered) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  // The tools need only be there: nothing may get as far as running them.
  fs::create_directory(in(dir, "bin"));
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    write_bytes(in(dir, std::string("bin/") + tool), "#!/bin/sh\nexit 1\n");
    fs::permissions(in(dir, std::string("bin/") + tool), fs::perms::owner_all);
  }
  const std::string saved = std::getenv("PATH");
  setenv("PATH", in(dir, "bin").c_str(), 1);
  std::string said;
  const int status = run_saying({"--size", "8x6", "--frames", "3", "--quiet", "--out", in(dir, "frames"), "--video",
                                 in(dir, "missing/zoom.mp4"), par},
                                said);
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(status, EXIT_REEL_FAILED);
  EXPECT_EQ(said, "zoomreel-render: cannot make " + in(dir, "missing/zoom.mp4") + ": " + in(dir, "missing") +
                      ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(in(dir, "frames")));
}

TEST(ReelOutputs, AReadOnlyOutputFolderIsFoundBeforeAnyPictureIsRendered) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  const auto outcome = private_mount::run_on_tmpfs(MS_RDONLY, "size=64k", [&]() -> std::string {
    std::string said;
    const int status = run_saying({"--size", "8x6", "--frames", "3", "--quiet", "--out", ".", par}, said);
    if (status != EXIT_REEL_FAILED) return "status " + std::to_string(status);
    if (said != "zoomreel-render: cannot write the pictures into .: Read-only file system\n") return said;
    return {};
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here, so no read-only folder for root";
  EXPECT_EQ(outcome.failure, "");
}

TEST(ReelOutputs, TemporariesOfThisHostsEndedRunsAreRemovedAndOthersKept) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  const std::string out = in(dir, "frames");
  fs::create_directory(out);
  // A process number that is certainly free: a child that has ended.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string gone = "frame-00001.png.part-" + host() + "-" + std::to_string(ended);
  const std::string video_gone = "zoom.part-" + host() + "-" + std::to_string(ended) + ".mp4";
  const std::vector<std::string> kept = {
      "frame-00002.png.part-" + host() + "x-" + std::to_string(ended),       // another host's run may be going on
      "frame-00002.png.part-" + host() + "-1",                               // process 1 is alive
      "frame-00003.png.part-" + host() + "-" + std::to_string(ended) + "x",  // not a temporary's name
      "notes.part-" + host(),
  };
  for (const auto& name : kept) write_bytes(out + "/" + name, "kept");
  write_bytes(out + "/" + gone, "half a frame");
  write_bytes(out + "/" + video_gone, "half a video");

  std::string said;
  ASSERT_EQ(run_saying({"--size", "8x6", "--frames", "3", "--quiet", "--out", out, par}, said), 0);
  EXPECT_EQ(said, "zoomreel-render: removed 2 unfinished files left in " + out + " by runs that were stopped\n");
  EXPECT_FALSE(fs::exists(out + "/" + gone));
  EXPECT_FALSE(fs::exists(out + "/" + video_gone));
  for (const auto& name : kept) EXPECT_EQ(read_bytes(out + "/" + name), "kept") << name;
  EXPECT_TRUE(fs::exists(out + "/frame-00001.png"));
}

// A join killed before its rename leaves its temporary; the next join into
// that folder removes it.
TEST(ReelOutputs, AKilledJoinsTemporaryIsRemovedByTheNextJoin) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  ASSERT_EQ(run({"--quiet", "--size", "8x6", "--rows", "1:6", "--out", in(dir, "strips"), par}), 0);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string left = in(dir, "poster.png.part-" + host() + "-" + std::to_string(ended));
  write_bytes(left, "half a poster");
  std::string said;
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_saying({"--join", in(dir, "poster.png"), in(dir, "strips/keyframe-0001.rows-1-6.png")}, said), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, "zoomreel-render: removed 1 unfinished file left in " + dir.path().string() +
                      " by runs that were stopped\n");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(in(dir, "poster.png")));
}

// A still stopped by Ctrl-C or by a termination request removes the file it
// was writing, says so, and ends by that signal.
TEST(ReelOutputs, AStillStoppedByAnInterruptOrATerminationLeavesNoTemporary) {
  for (const int stop : {SIGINT, SIGTERM}) {
    TempDir dir;
    const std::string par = in(dir, "zoomreel.par");
    write_bytes(par, two_entries());
    const std::string out = in(dir, "stills");
    fs::create_directory(out);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Rows enough that the still is being written whenever the stop comes.
      const int said = open(in(dir, "said").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (said < 0 || dup2(said, STDERR_FILENO) < 0) _exit(99);
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      remove_temporaries_on_stop();
      _exit(run({"--size", "64x2000000000", "--threads", "1", "--quiet", "--out", out, par}));
    }
    // The stop comes once the still's temporary is there.
    std::string temporary;
    for (int i = 0; i < 60000 && temporary.empty(); ++i) {
      for (const auto& entry : fs::directory_iterator(out)) {
        if (entry.path().filename().string().find(".part-") != std::string::npos) temporary = entry.path().string();
      }
      if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(child, stop);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(temporary.empty()) << "the still never started";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << "wait status " << status;
    EXPECT_TRUE(fs::is_empty(out)) << fs::directory_iterator(out)->path();
    EXPECT_EQ(read_bytes(in(dir, "said")), std::string("zoomreel-render: ") +
                                               (stop == SIGINT ? "interrupted" : "terminated") +
                                               "; removed the unfinished " + temporary + "\n");
  }
}

// An output folder named by a symbolic link to nothing (or under one) says
// so, rather than that the name exists.
TEST(ReelOutputs, ADanglingLinkAsTheOutputFolderIsNamed) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  fs::create_symlink(in(dir, "nowhere"), in(dir, "link"));
  for (const std::string& out : {in(dir, "link"), in(dir, "link/frames")}) {
    std::string said;
    EXPECT_EQ(run_saying({"--size", "8x6", "--quiet", "--out", out, par}, said), EXIT_REEL_FAILED);
    EXPECT_EQ(said, "zoomreel-render: cannot use " + out + " as the output directory: " + in(dir, "link") +
                        " is a symbolic link to " + in(dir, "nowhere") + ", which does not exist\n");
  }
}

TEST(ReelOutputs, AFifoAmongThePicturesOrAsTheParameterFileStopsNothing) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, two_entries());
  const std::string out = in(dir, "frames");
  fs::create_directory(out);
  ASSERT_EQ(mkfifo((out + "/frame-00002.png").c_str(), 0644), 0);
  int status = run_unless_it_hangs({"--size", "8x6", "--frames", "3", "--quiet", "--shard", "1/1", "--out", out, par});
  ASSERT_TRUE(WIFEXITED(status)) << "the resume hangs on a FIFO among its frames";
  EXPECT_EQ(WEXITSTATUS(status), EXIT_REEL_FAILED);
  EXPECT_TRUE(fs::is_fifo(out + "/frame-00002.png"));

  ASSERT_EQ(mkfifo(in(dir, "fifo.par").c_str(), 0644), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{in(dir, "fifo.par")}, {"--write-map", in(dir, "fifo.par")}}) {
    status = run_unless_it_hangs(args);
    ASSERT_TRUE(WIFEXITED(status)) << "reading a FIFO as the parameter file hangs";
    EXPECT_EQ(WEXITSTATUS(status), EXIT_REEL_USAGE);
  }
}

}  // namespace
