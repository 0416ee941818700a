// Screenshots: indexed PNGs under the first free name, the scaled copy in
// the screen's shape, and a folder that is missing.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/screenshot.h"

namespace {

struct Png {
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> rgb;
  int width = 0, height = 0, colour_type = -1, bit_depth = 0;
  bool has_shape = false;  // a pHYs chunk, without a unit
  png_uint_32 across = 0, down = 0;
};

// Reads an open PNG file; libpng's errors come back by a long jump, so
// nothing here owns a resource that must be released on the way out.
bool read_png_from(std::FILE* file, Png& result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colour_type = png_get_color_type(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i)
    result.rgb.insert(result.rgb.end(), {colours[i].red, colours[i].green, colours[i].blue});
  int unit = -1;
  result.has_shape =
      png_get_pHYs(png, info, &result.across, &result.down, &unit) != 0 && unit == PNG_RESOLUTION_UNKNOWN;
  if (result.bit_depth == 8 && result.width <= 4096 && result.height <= 4096) {
    result.pixels.assign(static_cast<std::size_t>(result.width) * result.height, 0);
    std::vector<png_bytep> rows(result.height);
    for (int y = 0; y < result.height; ++y) rows[y] = result.pixels.data() + static_cast<std::size_t>(y) * result.width;
    png_read_image(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

Png read_png(const std::string& path) {
  Png result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return result;
  if (!read_png_from(file, result)) result = Png{};
  std::fclose(file);
  return result;
}

class SdlScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zoomreel_shot_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
  }
  void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }
  std::string directory;
};

TEST_F(SdlScreenshot, WritesIndexedPngsUnderTheFirstFreeName) {
  screenshot::Pixels pixels{};
  for (long i = 0; i < FRAME_SIZE; ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 256);
  machine::ShownPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(255 - i % 256);

  const auto first = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(first.written) << first.error;
  EXPECT_EQ(first.path, directory + "/zoomreel_000.png");
  // A name already taken is skipped, never overwritten.
  std::FILE* taken = std::fopen((directory + "/zoomreel_001.png").c_str(), "w");
  std::fputs("mine", taken);
  std::fclose(taken);
  const auto third = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(third.written) << third.error;
  EXPECT_EQ(third.path, directory + "/zoomreel_002.png");
  struct stat info {};
  ASSERT_EQ(stat((directory + "/zoomreel_001.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4);

  const Png png = read_png(first.path);
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.rgb, std::vector<std::uint8_t>(palette.begin(), palette.end()));
  EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
  // Its pixels are 5 wide to 6 high, as on a 4:3 screen: 6 of them per unit across, 5 down.
  EXPECT_TRUE(png.has_shape);
  EXPECT_EQ(png.across, 6u);
  EXPECT_EQ(png.down, 5u);
}

// The copy at the screen's shape: 1280 x 960 square pixels under the next free
// name, each the frame's pixel under its centre.
TEST_F(SdlScreenshot, TheScaledCopyHasTheShapeOfTheScreen) {
  screenshot::Pixels pixels{};
  for (long i = 0; i < FRAME_SIZE; ++i) pixels[i] = static_cast<std::uint8_t>((i % 320) ^ (i / 320));
  const auto frame = screenshot::write_screenshot(directory, pixels, machine::ShownPalette{});
  const auto scaled =
      screenshot::write_screenshot(directory, pixels, machine::ShownPalette{}, screenshot::Shape::SCREEN);
  ASSERT_TRUE(frame.written && scaled.written) << scaled.error;
  EXPECT_EQ(scaled.path, directory + "/zoomreel_001.png");
  const Png png = read_png(scaled.path);
  ASSERT_EQ(png.width, 1280);
  ASSERT_EQ(png.height, 960);
  EXPECT_FALSE(png.has_shape);
  for (int y = 0; y < 960; ++y) {
    for (int x = 0; x < 1280; ++x) {
      const int row = (2 * y + 1) * 200 / (2 * 960), column = x / 4;
      ASSERT_EQ(png.pixels[static_cast<std::size_t>(y) * 1280 + x], pixels[row * 320 + column]) << x << ", " << y;
    }
  }
}

TEST_F(SdlScreenshot, AMissingDirectoryIsReported) {
  const auto result = screenshot::write_screenshot(directory + "/gone", screenshot::Pixels{}, machine::ShownPalette{});
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.path, directory + "/gone/zoomreel_000.png");
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
