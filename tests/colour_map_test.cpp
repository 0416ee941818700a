// The colour maps the entries name: read beside the parameter file, or named
// by --map, and the explorer's palette where there is none.
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/keyframe_reader.h"
#include "kernel/palette_table.h"
#include "pictures/picture.h"
#include "reel/colour_map.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

namespace {

using namespace reel_test;

// The same 4:3 shape as the extents 3 and 2.25 of WHOLE_SET.
constexpr int W = 64, H = 48;

// Centred on the origin, which lies inside the set: the checks of the middle pixel rest on that.
// The last number is the iteration limit.
const ExplorerView WHOLE_SET{{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0};

// A map's text with the given lines in place of the palette's.
struct Line {
  // Counted from 0, while the parser's messages count lines from 1: index 2 is reported as m:3.
  int index;
  // Kept as int, so that a test can write a channel no byte holds, such as 256.
  int r, g, b;
};
// Splits the written map into rows, replaces the rows named and joins them again with the same
// line ends. An index must be below the number of rows, as it isn't checked; of two lines with one
// index the later wins.
std::string edited_map(const std::vector<Line>& lines) {
  std::string text = colour_map_text();
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size();) {
    // Every row must end in \r\n. With the last end missing, find would give npos, and npos + 2
    // wraps round to 1, so the loop would start over without end.
    const std::size_t end = text.find("\r\n", at);
    rows.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  for (const Line& l : lines) {
    rows[static_cast<std::size_t>(l.index)] =
        std::to_string(l.r) + " " + std::to_string(l.g) + " " + std::to_string(l.b);
  }
  std::string out;
  for (const auto& row : rows) out += row + "\r\n";
  return out;
}

// Renders zoomreel.par of the folder and returns the bytes of its first still, or an empty string
// when the run fails. --force lets one test call it repeatedly with the same output folder.
std::string render_still(const TempDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--quiet", "--size",       std::to_string(W) + "x" + std::to_string(H),
                                   "--out",   in(dir, "out"), "--force"};
  // Extra options go in before the parameter file, which stays the last argument.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(in(dir, "zoomreel.par"));
  if (run(args) != 0) return {};
  return read_bytes(in(dir, "out/keyframe-0001.png"));
}

TEST(ColourMapText, ReadsWhatWriteMapWritesAndNamesTheLineOfAnythingElse) {
  ColourMap colours{};
  ASSERT_TRUE(parse_colour_map(colour_map_text(), "m", colours).ok());
  EXPECT_EQ(colours, palette_8bit());

  // Line ends of either kind, blanks of any length, no end on the last line.
  std::string loose;
  for (int i = 0; i < 256; ++i) loose += "\t" + std::to_string(i) + "  0\t255 " + (i % 2 ? "\n" : "\r\n");
  loose.pop_back();
  ASSERT_TRUE(parse_colour_map(loose, "m", colours).ok());
  // The map is flat, three bytes to a colour: colour 200 starts at byte 600 and was written as
  // "200 0 255".
  EXPECT_EQ(colours[3 * 200], 200);
  EXPECT_EQ(colours[3 * 200 + 1], 0);
  EXPECT_EQ(colours[3 * 200 + 2], 255);

  // What editors add: a byte-order mark before the first line, blank lines
  // after the last.
  const std::string edited = edited_map({{0, 1, 2, 3}});
  // Three of the texts come from the edited map and the last from the loose one, whose first \n
  // ends its open line and whose second makes a blank line.
  for (const std::string& text : {"\xEF\xBB\xBF" + edited, edited + "\r\n", edited + "\n \t\n\n", loose + "\n\n"}) {
    // Cleared each time, so that the colours checked must come from this parse and not from the
    // one before.
    colours = ColourMap{};
    ASSERT_TRUE(parse_colour_map(text, "m", colours).ok()) << parse_colour_map(text, "m", colours).message();
    // The loose map's colour 0 has red 0, the edited one's has red 1. The last colour's blue is
    // checked as well, to show that the blank lines at the end cost no colour.
    EXPECT_EQ(colours[0], text == loose + "\n\n" ? 0 : 1);
    EXPECT_EQ(colours[3 * 255 + 2], text == loose + "\n\n" ? 255 : palette_8bit()[3 * 255 + 2]);
  }

  const std::string good = colour_map_text();
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"a channel past 255", edited_map({{2, 0, 256, 0}}), "m:3: wants \"R G B\""},
      {"a negative channel", replace_all(edited_map({{9, 7, 7, 7}}), "7 7 7", "7 -7 7"), "m:10: wants"},
      {"two channels", replace_all(edited_map({{0, 1, 2, 3}}), "1 2 3", "1 2"), "m:1: wants"},
      {"four channels", replace_all(edited_map({{0, 1, 2, 3}}), "1 2 3", "1 2 3 4"), "m:1: wants"},
      {"a fraction", replace_all(edited_map({{0, 1, 2, 3}}), "1 2 3", "1 2.5 3"), "m:1: wants"},
      {"channels run together", replace_all(edited_map({{0, 1, 2, 3}}), "1 2 3", "1,2,3"), "m:1: wants"},
      {"an empty line", "\r\n" + good, "m:1: wants"},
      {"255 lines", good.substr(0, good.rfind("\r\n", good.size() - 3) + 2), "m:256: the map ends after 255 colours"},
      {"257 lines", good + "0 0 0\r\n", "m:257: a colour map has 256 lines"},
      {"a colour after blank lines", good + "\r\n\r\n0 0 0\r\n", "m:259: a colour map has 256 lines"},
      {"a byte-order mark later on", replace_all(good, "\r\n", "\r\n\xEF\xBB\xBF"), "m:2: wants"},
      {"nothing", "", "m:1: the map ends after 0 colours"},
  };
  for (const auto& k : cases) {
    // Filled with a known palette first, so that a parser storing colours before it meets the bad
    // line would be noticed below.
    ColourMap kept = palette_8bit();
    const Outcome read = parse_colour_map(k.text, "m", kept);
    EXPECT_FALSE(read.ok()) << k.what;
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(read.message().rfind(k.message, 0), 0u) << k.what << ": " << read.message();
    EXPECT_EQ(kept, palette_8bit()) << k.what << ": a bad map changed the colours";
  }
}

TEST(ColourMapRun, WithoutAMapOrWithTheWrittenOneThePicturesAreTheExplorers) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for(WHOLE_SET, 1));
  // With one sample a pixel is a colour of the map as it stands; with two, samples are averaged.
  // The written map must change neither.
  for (const char* samples : {"1", "2"}) {
    const std::string before = render_still(dir, {"--supersample", samples});
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(run({"--write-map", in(dir, "zoomreel.par")}), 0);
    EXPECT_EQ(render_still(dir, {"--supersample", samples}), before) << samples << " samples";
    // The next round's first picture has to be drawn without a map again.
    std::filesystem::remove(in(dir, "zoomreel.map"));
  }
}

// Works out the expected picture apart from the run: render_picture gives the colour indices, the
// edited table gives their colours, and the decoded still must agree at each pixel.
TEST(ColourMapRun, AnEditedMapColoursEachIndexAsEdited) {
  TempDir dir;
  const std::string entry = entry_for(WHOLE_SET, 1);
  write_bytes(in(dir, "zoomreel.par"), entry);
  const std::vector<Line> table = {{0, 12, 34, 56}, {1, 255, 0, 0},     {2, 0, 255, 0},   {3, 0, 0, 255},
                                   {4, 1, 1, 1},    {5, 254, 253, 252}, {49, 90, 80, 70}, {50, 9, 8, 7}};
  write_bytes(in(dir, "zoomreel.map"), edited_map(table));

  // Each pixel's colour index, and the colour the edited map gives it.
  const ReelView view = fit_view(parse_keyframes(entry).keyframes.at(0).view, W, H);
  const std::vector<std::uint8_t> indices = render_picture(view, W, H, 1);
  ColourMap expected = palette_8bit();
  for (const Line& l : table) {
    expected[l.index * 3] = static_cast<std::uint8_t>(l.r);
    expected[l.index * 3 + 1] = static_cast<std::uint8_t>(l.g);
    expected[l.index * 3 + 2] = static_cast<std::uint8_t>(l.b);
  }
  int width = 0, height = 0;
  const auto rgb = decode_png(render_still(dir), width, height);
  ASSERT_EQ(width, W);
  ASSERT_EQ(height, H);
  int edited = 0;
  for (std::size_t p = 0; p < indices.size(); ++p) {
    // An assertion, so that a wrong map stops at the first bad pixel instead of reporting
    // thousands.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[p * 3 + c], expected[indices[p] * 3u + c]) << "pixel " << p;
    // Counts the pixels whose index is in the table above: 0 to 5, 49 and 50. A change to the
    // table has to be made here too.
    edited += indices[p] <= 5 || indices[p] == 49 || indices[p] == 50;
  }
  // More than 768 of the 3072 pixels must show an edited colour; a picture mostly of untouched
  // colours would pass the loop and prove little.
  EXPECT_GT(edited, W * H / 4) << "the view shows too few of the edited colours to tell";

  // Averaged samples of one colour keep it: the middle of the set is inside.
  const auto smooth = decode_png(render_still(dir, {"--supersample", "2"}), width, height);
  // The red byte of the pixel at column 32, row 24: (24 * 64 + 32) * 3 = 4704.
  const std::size_t middle = (static_cast<std::size_t>(H / 2) * W + W / 2) * 3;
  EXPECT_EQ(smooth[middle], 12);
  EXPECT_EQ(smooth[middle + 1], 34);
  EXPECT_EQ(smooth[middle + 2], 56);

  // --map names another one for the whole run.
  write_bytes(in(dir, "other.map"), edited_map({{0, 200, 201, 202}}));
  const auto other = decode_png(render_still(dir, {"--map", in(dir, "other.map")}), width, height);
  // zoomreel.map still lies beside the entry and gives this pixel a red of 12, so 200 shows that
  // --map goes before the name in the entry.
  EXPECT_EQ(other[middle], 200);
  EXPECT_EQ(other[middle + 2], 202);
}

// A map that is not there gives the explorer's palette, as a missing
// zoomreel.map always has; for any other name, likely misspelt, the run says
// once which entries that is.
TEST(ColourMapRun, AMissingMapOfAnotherNameIsSaidOnceAndTheRunGoesOn) {
  TempDir dir;
  const std::string entry = entry_for(WHOLE_SET, 1);
  const std::string named = replace_all(entry, "@zoomreel.map", "@missing.map");
  const std::string other = replace_all(entry, "@zoomreel.map", "@other.map");
  const std::string beside = in(dir, "missing.map");
  const struct {
    const char* what;
    // Entries are numbered by their place in this text, from 1. In the mixed case the missing.map
    // ones are 1, 2, 4, 7, 8 and 9: three in a row are said as 7-9, two are named singly.
    std::string entries;
    bool quiet;
    // The whole of the error output, compared exactly: an empty string means the run must say
    // nothing.
    std::string said;
  } cases[] = {
      {"no zoomreel.map", entry + entry, false, ""},
      {"one entry", named, false,
       "zoomreel-render: there is no colour map " + beside +
           ": entry 1 (colors=@missing.map) is coloured with the explorer's palette\n"},
      {"some entries", named + named + entry + named + other + other + named + named + named, false,
       "zoomreel-render: there is no colour map " + beside +
           ": entries 1, 2, 4 and 7-9 (colors=@missing.map) are coloured with the explorer's palette; there is no "
           "colour map " +
           in(dir, "other.map") + ": entries 5 and 6 (colors=@other.map) are coloured with the explorer's palette\n"},
      {"--quiet", named + named, true, ""},
  };
  for (const auto& k : cases) {
    write_bytes(in(dir, "zoomreel.par"), k.entries);
    std::vector<std::string> args = {"--size", "8x6", "--out", in(dir, "out"), "--force", "--frames", "9"};
    // This takes off the last two arguments, --frames and 9, so it must come before --quiet and
    // the file are added.
    if (k.entries == named) args.erase(args.end() - 2, args.end());  // one entry: a still
    if (k.quiet) args.push_back("--quiet");
    args.push_back(in(dir, "zoomreel.par"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args), 0) << k.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), k.said) << k.what;
  }
  // The pictures are the explorer's colours: the same as with no map at all.
  write_bytes(in(dir, "zoomreel.par"), named);
  const std::string missing = render_still(dir);
  write_bytes(in(dir, "zoomreel.par"), entry);
  EXPECT_EQ(missing, render_still(dir));
}

// Unlike a map that is merely absent, these names and files end the run with the usage status, and
// no still is drawn.
TEST(ColourMapRun, AMapThatCannotBeUsedEndsTheRunWithItsReason) {
  TempDir dir;
  const std::string entry = entry_for(WHOLE_SET, 1);
  const struct {
    const char* what;
    std::string map_name;  // what the entry names
    bool fifo;             // that name is a FIFO beside the parameter file
    std::vector<std::string> extra;
    // Looked for anywhere in the error output, as the folder's path may stand before it.
    const char* said;
  } cases[] = {
      {"a path upwards", "../zoomreel.map", false, {}, "colors=@../zoomreel.map names a colour map outside"},
      {"an absolute path", "/etc/passwd", false, {}, "colors=@/etc/passwd names a colour map outside"},
      {"the parent", "..", false, {}, "colors=@.. names a colour map outside"},
      {"a FIFO", "zoomreel.map", true, {}, "Is a FIFO, not a regular file"},
      {"a bad map", "bad.map", false, {}, "bad.map:1: wants \"R G B\""},
      // A mark in the middle of a map shows as its bytes, not as nothing.
      {"a byte-order mark on line 2",
       "marked.map",
       false,
       {},
       "marked.map:2: wants \"R G B\", three whole numbers from 0 to 255, not \"\\xef\\xbb\\xbf0 0 0\""},
      {"--map missing", "zoomreel.map", false, {"--map", "none.map"}, "none.map"},
  };
  write_bytes(in(dir, "bad.map"), "0 0\n");
  // The text is split after the mark because a hex escape takes in every hex digit that follows:
  // \xBF and the 0 of the next colour would be read as one number.
  write_bytes(in(dir, "marked.map"),
              "0 0 0\n\xEF\xBB\xBF"
              "0 0 0\n");
  for (const auto& k : cases) {
    write_bytes(in(dir, "zoomreel.par"), replace_all(entry, "@zoomreel.map", "@" + k.map_name));
    // Clears the FIFO an earlier case left, which would make mkfifo fail or be taken for the next
    // case's map. Removing a file that isn't there is no error.
    std::filesystem::remove(in(dir, "zoomreel.map"));
    if (k.fifo) {
      // Opening a FIFO to read normally waits for a writer, and here there is none, so the run has
      // to refuse it by its kind rather than try to read it.
      ASSERT_EQ(mkfifo(in(dir, "zoomreel.map").c_str(), 0600), 0);
    }
    std::vector<std::string> args = {"--quiet", "--size", "8x6", "--out", in(dir, "out")};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    args.push_back(in(dir, "zoomreel.par"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args), EXIT_REEL_USAGE) << k.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(k.said), std::string::npos) << k.what << ": " << said;
    // The cases share one output folder, and this holds for each in turn, so a still found here
    // was drawn by the case just run.
    EXPECT_FALSE(std::filesystem::exists(in(dir, "out/keyframe-0001.png"))) << k.what;
  }
}

// Checks the written file against compute_palette through the scaling formula, then palette_8bit
// against fixed numbers, so that a mistake in the formula can't hide in both.
TEST(ReelColourMap, TheMapsLinesAreThePaletteInEightBits) {
  TempDir dir;
  const std::string path = in(dir, COLOUR_MAP_FILE);
  ASSERT_TRUE(write_colour_map(path, false).ok());
  std::istringstream map(read_bytes(path));
  const Palette palette = compute_palette();
  std::string line;
  int entry = 0;
  while (std::getline(map, line)) {
    // Stops before a line too many would read past the end of the palette.
    ASSERT_LT(entry, 256);
    ASSERT_FALSE(line.empty());
    // getline takes off only the \n, so the \r of a proper line end is still there.
    EXPECT_EQ(line.back(), '\r');
    std::istringstream fields(line);
    // No channel can be -1, so a line with too few numbers fails the comparison.
    int r = -1, g = -1, b = -1;
    fields >> r >> g >> b;
    // Scales 0-63 to 0-255, with 31, half of 63 rounded down, added to round to the nearest: 30
    // gives (7650 + 31) / 63 = 121, and 63 gives 255.
    EXPECT_EQ(r, (palette.rgb[entry * 3] * 255 + 31) / 63) << entry;
    EXPECT_EQ(g, (palette.rgb[entry * 3 + 1] * 255 + 31) / 63) << entry;
    EXPECT_EQ(b, (palette.rgb[entry * 3 + 2] * 255 + 31) / 63) << entry;
    ++entry;
  }
  // The loop stops quietly at the end of the text, so a map that is too short is caught only here.
  EXPECT_EQ(entry, 256);

  // Entries of the explorer's palette, scaled by hand.
  const struct {
    int index, r, g, b;
  } known[] = {{0, 0, 0, 0},        {1, 121, 162, 81},  {2, 117, 154, 89},    {22, 73, 40, 255},
               {68, 89, 231, 134},  {116, 154, 97, 97}, {182, 154, 154, 255}, {198, 255, 255, 255},
               {254, 121, 166, 77}, {255, 121, 162, 81}};
  const auto colours = palette_8bit();
  for (const auto& k : known) {
    EXPECT_EQ(colours[k.index * 3], k.r) << k.index;
    EXPECT_EQ(colours[k.index * 3 + 1], k.g) << k.index;
    EXPECT_EQ(colours[k.index * 3 + 2], k.b) << k.index;
  }
}

}  // namespace
