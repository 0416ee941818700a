// PNG files row by row: a failed write or a wrong count of rows is said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/png_image.h"
#include "reel/colour_map.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

TEST(PngRows, AFailedWriteOrAWrongCountOfRowsIsSaid) {
  const ColourMap map = palette_8bit();
  const std::vector<std::uint8_t> rows(64 * 4, 7);
  {
    // Opening /dev/full succeeds, but each write to it fails with ENOSPC, so the error can only
    // come from writing.
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PngRows png;
    // The failure may surface in any of the three calls, so only the chain's result is checked; &&
    // stops at the first that fails.
    const bool ok =
        png.start(fd, 64, 4, PngRows::Kind::INDEXED, &map) && png.write_rows(rows.data(), 4) && png.finish();
    close(fd);
    EXPECT_FALSE(ok);
    EXPECT_NE(png.error().find("No space left on device"), std::string::npos) << png.error();
  }
  TempDir dir;
  const int fd = open(in(dir, "short.png").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  PngRows png;
  ASSERT_TRUE(png.start(fd, 64, 4, PngRows::Kind::INDEXED, &map));
  // Three of the four declared rows are valid so far; only finish() can tell that one is missing.
  EXPECT_TRUE(png.write_rows(rows.data(), 3));
  EXPECT_FALSE(png.finish());
  EXPECT_NE(png.error().find("before its last row"), std::string::npos);
  PngRows over;
  ASSERT_TRUE(over.start(fd, 64, 2, PngRows::Kind::RGB, nullptr));
  // Three RGB rows would take 3 * 64 * 3 = 576 bytes and rows holds 256, so this relies on the
  // count being refused before pixels are read.
  EXPECT_FALSE(over.write_rows(rows.data(), 3));
  close(fd);
  PngRows none;
  // The width is one past PNG's largest, 2^31 - 1.
  EXPECT_FALSE(none.start(fd, 0x80000000u, 1, PngRows::Kind::RGB, nullptr));
}

}  // namespace
