// --write-map: the colour map written beside the parameter file itself, and
// an existing map replaced only when asked.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "reel/colour_map.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace reel_test;

namespace {

TEST(ReelColourMap, AnExistingMapIsReplacedOnlyWithForce) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  const std::string map = in(dir, COLOUR_MAP_FILE);
  write_bytes(par, entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1));
  write_bytes(map, "my own colours\n");
  EXPECT_EQ(run({"--write-map", par}), EXIT_REEL_FAILED);
  EXPECT_EQ(read_bytes(map), "my own colours\n");
  EXPECT_EQ(run({"--write-map", "--force", par}), 0);
  EXPECT_EQ(read_bytes(map), colour_map_text());
}

// The colour map goes beside the parameter file: never into /dev for a
// file given as /dev/stdin.
TEST(MovieOptions, TheMapIsWrittenOnlyBesideTheParameterFileItself) {
  TempDir dir;
  const std::string par = in(dir, "zoomreel.par");
  write_bytes(par, zoom_entries());
  const int saved = dup(STDIN_FILENO);
  const int file = open(par.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  dup2(file, STDIN_FILENO);
  close(file);
  testing::internal::CaptureStderr();
  const int status = run({"--write-map", "/dev/stdin"});
  const std::string said = testing::internal::GetCapturedStderr();
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(status, EXIT_REEL_USAGE);
  EXPECT_EQ(said,
            "zoomreel-render: --write-map writes zoomreel.map beside the parameter file, and /dev/stdin leads to " +
                par + ": name the file itself\n");
  EXPECT_FALSE(fs::exists("/dev/zoomreel.map"));
  EXPECT_FALSE(fs::exists(in(dir, "zoomreel.map")));
  // Named as itself, and through a link beside it, it gets its map.
  fs::create_symlink("zoomreel.par", in(dir, "link.par"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--write-map", in(dir, "link.par")}), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::exists(in(dir, "zoomreel.map")));
}

}  // namespace
