// zoomreel-render's options: those that cannot go together, and refusals
// that name the limit they apply.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

TEST(MovieOptions, OptionsThatCannotGoTogetherEndWithStatusTwo) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const std::vector<std::vector<std::string>> cases = {
      {"--seconds", "0", par},
      {"--seconds", "-1", par},
      {"--seconds", "nan", par},
      {"--seconds", "2", "--frames", "4", par},
      {"--seconds", "1e7", par},  // more frames than a run may have
      {"--supersample", "0", par},
      {"--supersample", "9", par},
      {"--colours", "rainbow", "--seconds", "1", par},
      {"--colours", "steady", par},            // stills have the explorer's colours
      {"--crf", "18", "--seconds", "1", par},  // no video
      {"--crf", "52", "--seconds", "1", "--video", "a.mp4", par},
      {"--list", "--seconds", "1", "--video", "a.mp4", par},
      {"--size", "16384x16384", "--supersample", "2", "--seconds", "1", par},  // frames are held whole
      {"--size", "16385x8", "--seconds", "1", par},
      {"--size", "2147483647x8", "--supersample", "2", par},  // more samples a side than a still may have
      {"--rows", "5:4", par},
      {"--rows", "1:961", par},  // past the default 960 rows
      {"--rows", "1:2", "--seconds", "1", par},
      {"--fps", "24", par},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(run(args), EXIT_REEL_USAGE) << joined;
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().extension(), ".par") << entry.path();  // nothing rendered
  }
}

// Refusals name the limit they apply, and an option given twice is refused
// rather than one of its values dropped.
TEST(MovieOptions, RefusalsNameTheLimitAndAnOptionGivenTwice) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--range", "1:99999999999", par},
       "--range wants FIRST:LAST, whole numbers from 1 to 10000000 with FIRST <= LAST, not \"1:99999999999\""},
      {{"--shard", "1/99999999", par},
       "--shard wants K/N (share K of N, 1 <= K <= N <= 10000000) or slurm/N, not \"1/99999999\""},
      {{"--size", "8x6", "--list", "--size=16x12", par}, "--size is given twice; give it once"},
      {{"--frames", "3", "--frames", "3", par}, "--frames is given twice; give it once"},
      {{"--out", "a", "--out", "b", par}, "--out is given twice; give it once"},
      // An option is never the value of the one before it.
      {{"--out", "--force", par},
       "--out needs a value before the option --force (write --out=--force for a value that is spelt like an "
       "option)"},
      {{"--size", "--frames=3", par},
       "--size needs a value before the option --frames=3 (write --size=--frames=3 for a value that is spelt like "
       "an option)"},
      {{"--join"}, "--join needs the still to write and the strips to put together, top first"},
      {{"--join", "poster.png"}, "--join needs the still to write and the strips to put together, top first"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.args), EXIT_REEL_USAGE) << c.said;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zoomreel-render: " + c.said + "\nTry 'zoomreel-render --help' for the options.\n");
  }
  // A flag said twice changes nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list", "--list", "--quiet", "--quiet", par}), 0);
  testing::internal::GetCapturedStdout();

  // A parameter file is read up to 64 MB, and the refusal says so.
  const std::string huge = in(dir, "huge.par");
  write_bytes(huge, "");
  fs::resize_file(huge, 64L * 1024 * 1024 + 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--list", huge}), EXIT_REEL_USAGE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zoomreel-render: cannot read " + huge + ": larger than 64 MB, the most a parameter file may hold\n");
}

}  // namespace
