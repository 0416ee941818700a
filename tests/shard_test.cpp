/*
 * Checks how a render run is split into shares K/N, where picture n belongs to share (n - 1) % N +
 * 1. The first tests call parse_shard and first_of_shard directly with tables of inputs. The
 * fixture tests go through run_reel in the same process, each in its own temporary directory, and
 * judge a run by its exit status, its output and the names and bytes of the files it leaves. Share
 * numbers may also come from the environment, which outlives a single test, so the fixture clears
 * that variable before and after each one.
 */
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installed.h"
#include "reel/reel.h"
#include "reel/shard.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

using reel_test::read_bytes;
using reel_test::write_bytes;

// Returns bare file names, so two directories can be compared as sets whatever order the iterator
// yields. A missing directory throws rather than giving an empty set.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// --- reading the share --------------------------------------------------------

TEST(Share, ReadsKOfNAndTheSlurmTask) {
  const struct {
    const char* text;
    // Null stands for an unset variable. The task counts only when K is "slurm": "4/4" with task
    // "2" stays share 4, while "slurm/4" with task "3" becomes share 3.
    const char* task;
    long index, count;
  } cases[] = {
      {"1/1", nullptr, 1, 1},     {"2/4", nullptr, 2, 4}, {"4/4", "2", 4, 4},
      {"007/10", nullptr, 7, 10}, {"slurm/4", "3", 3, 4}, {"slurm/4", "4", 4, 4},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto share = parse_shard(c.text, c.task, error);
    // Must be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(share.has_value()) << c.text << ": " << error;
    EXPECT_EQ(share->index, c.index) << c.text;
    EXPECT_EQ(share->count, c.count) << c.text;
  }
}

TEST(Share, BadSharesAndSlurmTasksAreClearErrors) {
  // Numbers that parse but lie outside the bounds get a message naming those bounds, while "1/0"
  // is refused as a malformed share. An empty task counts as set but invalid, unlike null. "2x"
  // and " 2" pin down that the whole task text must be a number, without trailing text or leading
  // blanks.
  const struct {
    const char* text;
    const char* task;
    const char* said;  // part of the message
  } cases[] = {
      {"0/3", nullptr, "1 <= K <= N"},
      {"4/3", nullptr, "1 <= K <= N"},
      {"3", nullptr, "K/N"},
      {"/3", nullptr, "K/N"},
      {"2/", nullptr, "K/N"},
      {"-1/3", nullptr, "K/N"},
      {"1/0", nullptr, "K/N"},
      {"1/3/4", nullptr, "K/N"},
      {"one/3", nullptr, "K/N"},
      {"SLURM/3", "1", "K/N"},
      {"slurm/x", "1", "K/N"},
      {"slurm/4", nullptr, "SLURM_ARRAY_TASK_ID, which is not set"},
      {"slurm/4", "5", "\"5\", not a share from 1 to 4"},
      {"slurm/4", "0", "not a share"},
      {"slurm/4", "", "not a share"},
      {"slurm/4", "2x", "not a share"},
      {"slurm/4", " 2", "not a share"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_shard(c.text, c.task, error).has_value()) << c.text;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.text << ": " << error;
  }
}

TEST(Share, FirstOfShareIsTheFirstPictureOfThatShareFromAnyStart) {
  for (long count = 1; count <= 5; ++count) {
    for (long index = 1; index <= count; ++index) {
      for (long from = 1; from <= 12; ++from) {
        // Finds the answer by plain search, independently of the function under test. For share
        // 2/3 from 3, pictures 3 and 4 belong to shares 3 and 1, so the result is 5. The search
        // ends within count - 1 steps because index lies in 1..count.
        long expected = from;
        while ((expected - 1) % count + 1 != index) ++expected;
        EXPECT_EQ(first_of_shard({index, count}, from), expected) << index << "/" << count << " from " << from;
      }
    }
  }
}

// --- shares of a real run -------------------------------------------------------

// Three keyframes; with four frames per step an animation of seven frames.
constexpr const char* PARAMETER_FILE =
    "ZoomReel1         { ; diameter=7.5, maxiter=50\r\n"
    "  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=50\r\n"
    "  colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n"
    "ZoomReel2         { ; diameter=0.75, maxiter=90\r\n"
    "  reset type=mandel corners=-0.45/-1.05/0.325/-0.125 maxiter=90\r\n"
    "  colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n"
    "ZoomReel3         { ; diameter=0.0075, maxiter=400\r\n"
    "  reset type=mandel corners=-0.7406/-0.7466/0.13405/0.12955 maxiter=400\r\n"
    "  params=0.05/-0.02   colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n";

class SharedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    par_ = (dir_.path() / "zoomreel.par").string();
    write_bytes(par_, PARAMETER_FILE);
    // A value inherited from the surrounding environment would turn the expected "not set" error
    // into a valid share.
    unsetenv(SHARD_TASK_VARIABLE);
  }
  // Runs even after a failed ASSERT, so a task number set by one test can't reach the next.
  void TearDown() override { unsetenv(SHARD_TASK_VARIABLE); }
  // Runs the renderer on the fixture's parameter file and returns its exit status. The output goes
  // to a subdirectory named by out, so calls with the same name work on the same files.
  int render(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--quiet", "--threads", "2", "--out", dir(out).string()};
    // The small default size is added only when the caller gives none, so a test can choose
    // another size without passing the option twice.
    if (std::find(extra.begin(), extra.end(), "--size") == extra.end()) args.insert(args.begin(), {"--size", "24x18"});
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(par_);
    return run_reel(args);
  }
  fs::path dir(const std::string& name) const { return dir_.path() / name; }
  TempDir dir_;
  std::string par_;
};

TEST_F(SharedRun, SharesTogetherAreTheFullRunFrameForFrame) {
  ASSERT_EQ(render("all", {"--frames", "4"}), 0);
  // All three shares write into one directory: frames 1, 4, 7, then 2, 5, then 3, 6.
  for (const char* share : {"1/3", "2/3", "3/3"}) ASSERT_EQ(render("shared", {"--frames", "4", "--shard", share}), 0);
  ASSERT_EQ(names_in(dir("shared")), names_in(dir("all")));
  for (const auto& name : names_in(dir("all"))) {
    EXPECT_EQ(read_bytes(dir("shared") / name), read_bytes(dir("all") / name)) << name;
  }
}

TEST_F(SharedRun, AShareHoldsEveryNthPictureWithinTheRange) {
  // A range limits the pictures but does not renumber them: share 1/2 of 2:6 holds 3 and 5, not 2,
  // 4 and 6. In 4:9 the run ends at frame 7, which is all that share 3/4 gets. Without --frames
  // the shares divide the keyframes.
  const struct {
    std::vector<std::string> args;
    std::set<std::string> pictures;
  } cases[] = {
      {{"--frames", "4", "--shard", "2/3"}, {"frame-00002.png", "frame-00005.png"}},
      {{"--frames", "4", "--shard", "1/2", "--range", "2:6"}, {"frame-00003.png", "frame-00005.png"}},
      {{"--frames", "4", "--shard", "3/4", "--range", "4:9"}, {"frame-00007.png"}},
      {{"--shard", "2/2"}, {"keyframe-0002.png"}},
  };
  int run = 0;
  for (const auto& c : cases) {
    // Each case needs a fresh directory, since the check compares its entire contents.
    const std::string out = "run" + std::to_string(++run);
    ASSERT_EQ(render(out, c.args), 0) << out;
    EXPECT_EQ(names_in(dir(out)), c.pictures) << out;
  }
  // A share with no picture in the run renders nothing, and that is no
  // error, but it is said.
  testing::internal::CaptureStderr();
  ASSERT_EQ(render("empty", {"--shard", "5/5"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zoomreel-render: share 5/5 has none of the pictures of this run; nothing to render\n");
  // This also needs the output directory to exist, as names_in throws otherwise.
  EXPECT_TRUE(names_in(dir("empty")).empty());
}

TEST_F(SharedRun, ListShowsOnlyTheSharesPictures) {
  const auto listed = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), "--list");
    ::testing::internal::CaptureStdout();
    const int status = render("list", extra);
    std::istringstream lines(::testing::internal::GetCapturedStdout());
    std::vector<long> numbers;
    // Takes the picture number that starts each line and ignores the rest; a line without a
    // leading number throws and fails the test.
    for (std::string line; std::getline(lines, line);) numbers.push_back(std::stol(line));
    // An ASSERT can't be used in a lambda that returns a value.
    EXPECT_EQ(status, 0);
    return numbers;
  };
  EXPECT_EQ(listed({"--frames", "4", "--shard", "2/3"}), (std::vector<long>{2, 5}));
  EXPECT_EQ(listed({"--frames", "4", "--shard", "1/2", "--range", "4:7"}), (std::vector<long>{5, 7}));
  EXPECT_EQ(listed({"--shard", "3/3"}), (std::vector<long>{3}));
  // Listing must not even create the output directory.
  EXPECT_FALSE(fs::exists(dir("list")));
}

TEST_F(SharedRun, SlurmShareComesFromTheArrayTask) {
  ASSERT_EQ(render("all", {"--frames", "4"}), 0);
  EXPECT_EQ(render("task", {"--frames", "4", "--shard", "slurm/3"}), EXIT_REEL_USAGE);  // not in an array job
  EXPECT_FALSE(fs::exists(dir("task")));
  setenv(SHARD_TASK_VARIABLE, "3", 1);
  ASSERT_EQ(render("task", {"--frames", "4", "--shard", "slurm/3"}), 0);
  EXPECT_EQ(names_in(dir("task")), (std::set<std::string>{"frame-00003.png", "frame-00006.png"}));
  EXPECT_EQ(read_bytes(dir("task") / "frame-00006.png"), read_bytes(dir("all") / "frame-00006.png"));
  // Task 4 lies outside 1..3, so the same command that just succeeded is now a usage error.
  setenv(SHARD_TASK_VARIABLE, "4", 1);
  EXPECT_EQ(render("task", {"--frames", "4", "--shard", "slurm/3"}), EXIT_REEL_USAGE);
}

TEST_F(SharedRun, ARerunKeepsCompletePicturesAndRendersTheRest) {
  ASSERT_EQ(render("all", {"--frames", "4"}), 0);
  ASSERT_EQ(render("out", {"--frames", "4", "--shard", "1/1"}), 0);
  // The fixed zeros give the right name only for single-digit frames.
  const auto frame = [&](int n) { return dir("out") / ("frame-0000" + std::to_string(n) + ".png"); };
  const auto reference = [&](int n) { return read_bytes(dir("all") / ("frame-0000" + std::to_string(n) + ".png")); };
  // Frame 2 stands in for frame 3: a whole picture of the right size, so it stays.
  write_bytes(frame(3), reference(2));
  // Cut short, gone, a picture of another size, not a picture: rendered again.
  write_bytes(frame(4), reference(4).substr(0, reference(4).size() - 1));
  fs::remove(frame(5));
  // Renders just frame 6 at half the width and height, giving a valid picture whose size is wrong
  // for this run.
  ASSERT_EQ(render("small", {"--size", "12x9", "--frames", "4", "--range", "6:6"}), 0);
  fs::copy_file(dir("small") / "frame-00006.png", frame(6), fs::copy_options::overwrite_existing);
  write_bytes(frame(7), "");

  ASSERT_EQ(render("out", {"--frames", "4", "--shard", "1/1"}), 0);
  // Frame 3 still holding the bytes of frame 2 shows that it was not rendered again.
  EXPECT_EQ(read_bytes(frame(3)), reference(2));
  for (int n : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(read_bytes(frame(n)), reference(n)) << n;

  // With --force even a complete picture is replaced, so the planted frame gives way to the real
  // one.
  ASSERT_EQ(render("out", {"--frames", "4", "--shard", "1/1", "--force"}), 0);
  EXPECT_EQ(read_bytes(frame(3)), reference(3));
}

TEST_F(SharedRun, VideoTakesTheWholeRunAsOneShare) {
  const std::string video = (dir_.path() / "a.mp4").string();
  // A video needs every frame, so a share that holds only half of them is refused before anything
  // is written.
  EXPECT_EQ(render("video", {"--frames", "4", "--shard", "1/2", "--video", video}), EXIT_REEL_USAGE);
  EXPECT_EQ(render("bad", {"--frames", "4", "--shard", "3/2"}), EXIT_REEL_USAGE);
  EXPECT_FALSE(fs::exists(dir("video")));
  EXPECT_FALSE(fs::exists(dir("bad")));

  REQUIRE_PROGRAMS("ffmpeg");
  // The frames are all there: the run assembles them and renders none again.
  ASSERT_EQ(render("video", {"--frames", "4"}), 0);
  const std::string second = read_bytes(dir("video") / "frame-00002.png");
  // Plants frame 2 as frame 3, so that a fresh render of frame 3 would show up as changed bytes.
  write_bytes(dir("video") / "frame-00003.png", second);
  ASSERT_EQ(render("video", {"--frames", "4", "--shard", "1/1", "--video", video}), 0);
  EXPECT_EQ(read_bytes(dir("video") / "frame-00003.png"), second);
  EXPECT_GT(fs::file_size(video), 0u);
}

}  // namespace
