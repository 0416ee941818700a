// Stills in bands of rows: the same rows as the picture rendered whole, any
// size PNG allows, and shares of rows that put together give the whole.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/keyframe_reader.h"
#include "formats/png_image.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"
#include "reel/reel.h"
#include "reel/shard.h"
#include "reel/still_bands.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

// Each test produces the same rows by two routes and demands that the results match, or checks
// that a finished file is complete. The first compares PictureRows with render_picture in memory.
// The second goes through run, as the command line would, and compares decoded pixels and then the
// bytes of joined files. The last calls write_still directly. The tests work in folders of their
// own, but inside the second the order matters: its joins and refusals use files left by the
// renders before them.
const ExplorerView SEAHORSES{{-0.745, 0.11, -0.012, -0.009, 0.0, 0.0}, 300.0};

// The view goes through the text of a keyframe entry and back, so it is tested as a file would
// deliver it. If the parse yields no keyframe, at(0) throws and the test fails.
ReelView view_of(const ExplorerView& v, int width, int height) {
  return fit_view(parse_keyframes(entry_for(v, 1)).keyframes.at(0).view, width, height);
}

TEST(StillBands, BandsOfAnySizeGiveTheRowsOfTheWholePicture) {
  // Most of the bands do not divide the rows evenly: bands of 5 from row 3 cover 34 rows as six
  // full bands and one of 4.
  constexpr int W = 41, H = 37;
  const ReelView view = view_of(SEAHORSES, W, H);
  const std::vector<std::uint8_t> whole = render_picture(view, W, H, 2);
  for (const int band : {1, 2, 5, 36}) {
    for (const int first : {0, 3, 17}) {
      // A new PictureRows for each pair of band and start makes its first render begin at row 0, 3
      // or 17, with no earlier rows asked of it.
      PictureRows rows(view, W, H);
      std::vector<std::uint8_t> out(static_cast<std::size_t>(band) * W);
      for (int r = first; r < H; r += band) {
        const int count = std::min(band, H - r);
        rows.render(r, count, 3, nullptr, out.data());
        // Only count rows are compared, since after a short last band the rest of the buffer still
        // holds the band before.
        for (int k = 0; k < count * W; ++k) {
          ASSERT_EQ(out[k], whole[static_cast<std::size_t>(r) * W + k]) << "band " << band << " row " << r + k / W;
        }
      }
    }
  }
}

TEST(StillBands, SharesOfRowsPutTogetherAreTheWholeStill) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for(SEAHORSES, 1));
  for (const char* samples : {"1", "3"}) {
    // The checks inside are EXPECT because ASSERT needs a function returning void, and this one
    // returns the pixels.
    const auto still = [&](std::vector<std::string> extra, const std::string& name) {
      std::vector<std::string> args = {"--quiet", "--size", "33x29",        "--supersample",
                                       samples,   "--out",  in(dir, "out"), "--force"};
      args.insert(args.end(), extra.begin(), extra.end());
      args.push_back(in(dir, "zoomreel.par"));
      EXPECT_EQ(run(args), 0) << name;
      int width = 0, height = 0;
      auto rgb = decode_png(read_bytes(in(dir, "out/" + name)), width, height);
      EXPECT_EQ(width, 33) << name;
      return rgb;
    };
    const auto whole = still({}, "keyframe-0001.png");
    // 33 * 29 * 3 = 2871 bytes. Stopping here on a wrong size keeps the comparison below from
    // passing on two empty pictures.
    ASSERT_EQ(whole.size(), 33u * 29 * 3);
    std::vector<std::uint8_t> joined;
    for (const auto& [rows, name] :
         {std::pair{"1:1", "keyframe-0001.rows-1-1.png"}, std::pair{"2:20", "keyframe-0001.rows-2-20.png"},
          std::pair{"21:29", "keyframe-0001.rows-21-29.png"}}) {
      const auto strip = still({"--rows", rows}, name);
      // Decoded rows are packed without padding, so appending works: 99 + 1881 + 891 bytes for 1,
      // 19 and 9 rows make 2871.
      joined.insert(joined.end(), strip.begin(), strip.end());
    }
    EXPECT_EQ(joined, whole) << samples << " samples";

    // --join puts the strips together row by row: the same file as the
    // whole still, with --force before or after it.
    const std::string out = in(dir, "joined.png");
    // The second round would otherwise start with the file joined in the first.
    std::filesystem::remove(out);
    const std::vector<std::string> strips = {in(dir, "out/keyframe-0001.rows-1-1.png"),
                                             in(dir, "out/keyframe-0001.rows-2-20.png"),
                                             in(dir, "out/keyframe-0001.rows-21-29.png")};
    std::vector<std::string> args = {"--join", "--force", out};
    args.insert(args.end(), strips.begin(), strips.end());
    EXPECT_EQ(run(args), 0);
    // Such a file would appear if the word after --join were taken for the output's name.
    EXPECT_FALSE(std::filesystem::exists("--force"));
    EXPECT_EQ(read_bytes(out), read_bytes(in(dir, "out/keyframe-0001.png"))) << samples << " samples";
    // This time the output already exists, so --force is needed as well as allowed in this place.
    args = {"--force", "--join", out};
    args.insert(args.end(), strips.begin(), strips.end());
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(read_bytes(out), read_bytes(in(dir, "out/keyframe-0001.png"))) << samples << " samples";
  }

  // Strips of another width, a strip that is not a PNG, an existing still.
  ASSERT_EQ(run({"--quiet", "--size", "34x29", "--rows", "1:2", "--out", in(dir, "other"), in(dir, "zoomreel.par")}),
            0);
  write_bytes(in(dir, "text.png"), "not a picture");
  const std::string top = in(dir, "out/keyframe-0001.rows-1-1.png");
  // The cases fail for different reasons, so each looks for its own words. The last one relies on
  // joined.png left by the loop above.
  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{"--join", in(dir, "j.png"), top, in(dir, "other/keyframe-0001.rows-1-2.png")}, "is a strip of another picture"},
      {{"--join", in(dir, "j.png"), top, in(dir, "text.png")}, "not a PNG"},
      {{"--join", in(dir, "j.png"), top, "/dev/zero"}, "not a regular file"},
      {{"--join", in(dir, "joined.png"), top}, "already exists"},
  };
  for (const auto& k : refused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(k.args), EXIT_REEL_FAILED) << k.said;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(k.said), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(in(dir, "j.png")));
}

// By default libpng refuses images more than 1000000 pixels wide, so 1000001 is the first width
// past the limit; two rows keep the picture small.
TEST(StillBands, AStillWiderThanLibpngsDefaultLimitIsWrittenWhole) {
  TempDir dir;
  const std::string path = in(dir, "wide.png");
  const StillShape shape{1000001, 2, 0, 2, 1};
  ASSERT_EQ(write_still(view_of({{-0.5, 0.0, -2.0, -1.5, 0.0, 0.0}, 4.0}, 1000001, 2), shape, palette_8bit(), path, 2,
                        nullptr),
            "");
  EXPECT_TRUE(picture_complete(path, 1000001, 2));
}

}  // namespace
