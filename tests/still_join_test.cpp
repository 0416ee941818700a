// Stills put together from strips: strips that do not make up the still are
// refused, naming the strip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/png_image.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

// Renders strips of a 32x24 still through run, then hands them to --join in sets and orders that
// cannot form the picture, comparing the exit status and the complete error text. One folder
// serves the entire test: the strips and two unsuitable PNGs are made first, and the table then
// picks among them by path. A last join of a full set in the right order shows that the strips
// themselves are acceptable.
const ExplorerView SEAHORSES{{-0.745, 0.11, -0.012, -0.009, 0.0, 0.0}, 300.0};

// Strips that do not make up the still, in the order given, are refused
// with one line that names the strip, and nothing is written.
TEST(StillJoin, StripsThatDoNotMakeUpTheStillAreRefusedNamingTheStrip) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              entry_for(SEAHORSES, 1) + entry_for({{-0.5, 0.0, -2.0, -1.5, 0.0, 0.0}, 64.0}, 2));
  // 1:10, 11:20 and 21:24 tile the 24 rows; the other two overlap them. Each run renders both
  // keyframes, which gives the strips of keyframe 2 as well.
  for (const char* rows : {"1:10", "11:20", "21:24", "5:15", "15:24"}) {
    ASSERT_EQ(run({"--quiet", "--size", "32x24", "--rows", rows, "--out", in(dir, "out"), in(dir, "zoomreel.par")}), 0);
  }
  const auto strip = [&](const char* rows, int key = 1) {
    return in(dir, "out/keyframe-000" + std::to_string(key) + ".rows-" + rows + ".png");
  };
  // A screenshot of the explorer: a PNG of this program without a label.
  RgbPalette palette{};
  std::string error;
  // It has the size of the still, so its size cannot be the reason for the refusal.
  write_bytes(in(dir, "zoomreel-0001.png"), encode_png(std::vector<std::uint8_t>(32 * 24, 5), 32, 24, palette, error));
  // A strip cut short.
  const std::string whole_strip = read_bytes(strip("11-20"));
  // The closing IEND chunk of a PNG takes 12 bytes, so a cut of 30 also removes 18 bytes before
  // it.
  write_bytes(in(dir, "cut.png"), whole_strip.substr(0, whole_strip.size() - 30));

  // Strips are judged in the order given, not sorted: 1-10, 21-24, 11-20 hold all the rows, yet
  // rows 11-20 are reported missing because 21 follows 10.
  const struct {
    std::vector<std::string> strips;
    std::string said;
  } refused[] = {
      {{strip("1-10"), strip("5-15"), strip("15-24")},
       strip("5-15") + " holds rows 5-15, which overlap rows 1-10 of " + strip("1-10")},
      {{strip("1-10"), strip("21-24")}, "rows 11-20 are missing between " + strip("1-10") + " and " + strip("21-24")},
      {{strip("11-20"), strip("1-10"), strip("21-24")},
       strip("11-20") + " holds rows 11-20, but the top strip holds row 1: give the strips top first, none missing"},
      {{strip("1-10"), strip("21-24"), strip("11-20")},
       "rows 11-20 are missing between " + strip("1-10") + " and " + strip("21-24")},
      {{strip("1-10"), strip("11-20"), strip("1-10")},
       strip("1-10") + " holds rows 1-10, above those of " + strip("11-20") + ": give the strips top first"},
      {{strip("1-10"), strip("1-10"), strip("11-20")},
       strip("1-10") + " holds rows 1-10 again, as " + strip("1-10") + " does: give each strip once"},
      {{strip("1-10"), strip("11-20")},
       "rows 21-24 of the 24 are missing after " + strip("11-20") + ": a strip is missing at the end"},
      {{strip("1-10"), strip("11-20", 2), strip("21-24")},
       strip("11-20", 2) + " is a strip of another picture (keyframe 2, 32x24) than the strips before it"},
      {{in(dir, "zoomreel-0001.png")},
       in(dir, "zoomreel-0001.png") +
           " is not a strip of a still: it does not say which rows it holds (strips are made by --rows)"},
      {{strip("1-10"), in(dir, "cut.png"), strip("21-24")},
       "cannot read " + in(dir, "cut.png") + ": the file ends early, before its last row"},
  };
  for (const auto& k : refused) {
    std::vector<std::string> args = {"--join", in(dir, "poster.png")};
    args.insert(args.end(), k.strips.begin(), k.strips.end());
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args), EXIT_REEL_FAILED) << k.said;
    // Comparing the whole text also rules out a second message after the first.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zoomreel-render: " + k.said + "\n");
    EXPECT_FALSE(std::filesystem::exists(in(dir, "poster.png"))) << k.said;
  }
  testing::internal::CaptureStdout();
  // No --force is given, as no refused join left a poster.png behind; 10 + 10 + 4 rows make the
  // 24.
  EXPECT_EQ(run({"--join", in(dir, "poster.png"), strip("1-10"), strip("11-20"), strip("21-24")}), 0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
