// The deep path: its pixels against the oracle (each pixel iterated directly
// in MPFR), the same picture on any number of threads, the conversions
// between MPFR and the extended format, the nucleus finder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deep/boundary_walk.h"
#include "deep/deep_picture.h"
#include "deep/mpfr_bridge.h"
#include "deep/nucleus.h"
#include "formats/keyframe_reader.h"
#include "reel/nucleus_command.h"
#include "support/deep_oracle.h"
#include "support/reel_support.h"

namespace {

struct Location {
  std::string name;
  DeepView view;
};

std::vector<Location> oracle_locations(const std::string& tier) {
  std::ifstream in(ZOOMREEL_SOURCE_DIR "/tests/deep/locations.txt");
  std::vector<Location> locations;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Location at;
    std::string in_tier;
    fields >> at.name >> at.view.center_re >> at.view.center_im >> at.view.half_width >> at.view.limit >> in_tier;
    at.view.half_height = at.view.half_width;
    if (in_tier == tier) locations.push_back(at);
  }
  return locations;
}

void PrintTo(const Location& location, std::ostream* out) { *out << location.name; }

class OracleTest : public testing::TestWithParam<Location> {};

// Counts equal in 99.9 % of the pixels, never more than 1 apart, and no
// group of 4 or more neighbouring pixels wrong (a glitch), apart from the
// few pixels (at limits near a million) whose count even direct iteration
// with the differences' 64 bits past the step gets wrong.
TEST_P(OracleTest, CountsAgreeWithDirectIteration) {
  DeepFrame frame;
  std::string error;
  ASSERT_TRUE(deep_frame_from_view(GetParam().view, frame, error)) << error;
#if ZOOMREEL_SOFT_EXTENDED || ZOOMREEL_SANITIZED
  const int width = 16, height = 12;
#else
  // Past the extended format's range each pixel costs a minute of MPFR.
  const bool wide = !deep_frame_in_extended_range(frame);
  const int width = wide ? 24 : 32, height = wide ? 18 : 24;
#endif
  const OracleTally tally = compare_with_oracle(frame, width, height);
  // The figures of the oracle's table in the README.
  std::printf(
      "oracle %s: half width %s, limit %u: %ld of %ld decided pixels equal, %ld off by one, worst %ld, largest "
      "region %ld, %ld beyond 64 bits, %ld undecided\n",
      GetParam().name.c_str(), GetParam().view.half_width.c_str(), GetParam().view.limit, tally.equal, tally.sampled,
      tally.off_by_one, tally.worst, tally.largest_region, tally.beyond, tally.undecided);
  EXPECT_GE(tally.sampled, width * height * 9 / 10) << "the oracle could not decide most pixels";
  // Pixels beyond what 64-bit differences can place are few, and apart from
  // them the counts agree.
  EXPECT_LE(tally.beyond * 100, tally.sampled) << tally.beyond << " pixels beyond 64 bits";
  EXPECT_GE(tally.equal * 1000, (tally.sampled - tally.beyond) * 999)
      << tally.equal << " of " << tally.sampled << " equal, " << tally.off_by_one << " off by one";
  EXPECT_LE(tally.worst, 1);
  EXPECT_LT(tally.largest_region, 4);
}

std::string location_name(const testing::TestParamInfo<Location>& info) {
  std::string name = info.param.name;
  for (char& c : name) c = (c == '-') ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Quick, OracleTest, testing::ValuesIn(oracle_locations("quick")), location_name);
// 1e-300 and deeper: seconds to a minute of MPFR each, in the stress tier.
INSTANTIATE_TEST_SUITE_P(Deep, OracleTest, testing::ValuesIn(oracle_locations("stress")), location_name);

DeepFrame frame_of(const DeepView& view) {
  DeepFrame frame;
  std::string error;
  EXPECT_TRUE(deep_frame_from_view(view, frame, error)) << error;
  return frame;
}

TEST(DeepPicture, SameOnAnyNumberOfThreads) {
  const std::vector<Location> locations = oracle_locations("quick");
  const DeepFrame frame = frame_of(locations.at(1).view);
  const auto one = render_deep_picture(frame, 48, 36, 1);
  EXPECT_EQ(render_deep_picture(frame, 48, 36, 5), one);
  // Something is drawn: the minibrot and what escapes around it.
  EXPECT_NE(std::count(one.begin(), one.end(), 0), 0);
  EXPECT_NE(std::count(one.begin(), one.end(), 0), static_cast<long>(one.size()));
}

// Where the extended format holds a frame, the wide-exponent numbers draw
// the same picture: each of their operations is rounded as the format's.
TEST(DeepPicture, WideNumbersDrawWhatTheExtendedFormatDraws) {
  for (const Location& at : oracle_locations("quick")) {
    const DeepFrame frame = frame_of(at.view);
    const DeepPicture extended(frame, 40, 30), wide(frame, 40, 30, DeepPicture::AlwaysWide{});
    ASSERT_FALSE(extended.wide());
    ASSERT_TRUE(wide.wide());
    std::vector<std::uint8_t> a(40 * 30), b(40 * 30);
    extended.render(0, 30, 3, nullptr, a.data());
    wide.render(0, 30, 3, nullptr, b.data());
    EXPECT_EQ(a, b) << at.name;
  }
}

// A frame's colour turn moves the colour of every escaped point, and of no
// point inside.
TEST(DeepPicture, AColourTurnMovesOnlyTheEscapedPoints) {
  const std::vector<Location> locations = oracle_locations("quick");
  DeepFrame frame = frame_of(locations.at(1).view);
  frame.colour_turn = 7;
  const DeepPicture picture(frame, 48, 36);
  std::vector<std::uint8_t> turned(48 * 36);
  picture.render(0, 36, 2, nullptr, turned.data());
  for (int r = 0; r < 36; ++r) {
    for (int k = 0; k < 48; ++k) {
      const std::uint32_t counter = picture.counter(picture.offset_re(k), picture.offset_im(r));
      EXPECT_EQ(turned[static_cast<std::size_t>(r) * 48 + k], counter == 0 ? 0 : (counter + 7) % 256)
          << "column " << k << ", row " << r;
    }
  }
}

TEST(DeepView, RefusesWhatIsNotAView) {
  const struct {
    DeepView view;
    const char* why;
  } cases[] = {
      {{"nan", "0", "1e-30", "1e-30", 100}, "a centre coordinate is not a number"},
      {{"0", "0x1p3", "1e-30", "1e-30", 100}, "a centre coordinate is not a number"},
      {{"0", "0", "1e-", "1e-30", 100}, "a half extent is not a number"},
      {{"0", "0", "1e-30", "", 100}, "a half extent is not a number"},
      {{"0", "0", "0", "1e-30", 100}, "a half extent is 0"},
      {{"0", "0", "1e-30", "1e-30", 0}, "the iteration limit is not 1 to 100000000"},
      {{"0", "0", "1e-30", "1e-30", MOST_DEEP_LIMIT + 1}, "the iteration limit is not 1 to 100000000"},
  };
  for (const auto& c : cases) {
    DeepFrame frame;
    std::string error;
    EXPECT_FALSE(deep_frame_from_view(c.view, frame, error)) << c.why;
    EXPECT_EQ(error, c.why);
  }
}

// The extended format down to about 1e-2369, the wide numbers beyond, and
// nothing past 2^-1000000, where the reference alone would take hours.
TEST(DeepView, TakesTheWideNumbersOnlyPastTheExtendedFormat) {
  const struct {
    const char* half_width;
    bool accepted, wide;
  } cases[] = {
      {"1e-2300", true, false}, {"1e-2369", true, false},  {"1e-2370", true, true},
      {"1e-5000", true, true},  {"9e-301030", true, true}, {"1e-301030", false, false},
  };
  for (const auto& c : cases) {
    DeepFrame frame;
    std::string error;
    EXPECT_EQ(deep_frame_from_view({"0", "1", c.half_width, c.half_width, 100}, frame, error), c.accepted)
        << c.half_width;
    if (!c.accepted) {
      EXPECT_EQ(error, "the view is deeper than the deep path draws (half extents below about 1e-301030)");
      continue;
    }
    EXPECT_EQ(!deep_frame_in_extended_range(frame), c.wide) << c.half_width;
  }
}

TEST(DeepView, KeepsTheDigitsItsDepthNeeds) {
  const std::string digits = "-1.7548776662466927600495088963585286918946066";
  const DeepFrame frame = frame_of({digits + "1234", "0", "-1e-40", "-7.5e-41", 100});
  const DeepView back = deep_view_from_frame(frame);
  // A thousandth of the half width: 44 digits and a few.
  EXPECT_EQ(back.center_re.substr(0, digits.size()), digits);
  EXPECT_EQ(back.half_width, "-1e-40");
  EXPECT_EQ(back.half_height, "-7.5e-41");
  EXPECT_EQ(back.center_im, "0");
}

TEST(MpfrBridge, RoundsToTheNearestExtended) {
  BigReal third(300);
  mpfr_set_ui(third.get(), 1, MPFR_RNDN);
  mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
  EXPECT_TRUE(extended_from_mpfr(third.get()) == Extended{1.0} / Extended{3.0});
  mpfr_neg(third.get(), third.get(), MPFR_RNDN);
  mpfr_mul_2si(third.get(), third.get(), -5000, MPFR_RNDN);
  const Extended tiny = extended_from_mpfr(third.get());
  // Back again exactly, far below the doubles.
  BigReal back(64);
  mpfr_from_extended(back.get(), tiny);
  BigReal expected(64);
  mpfr_set(expected.get(), third.get(), MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(back.get(), expected.get()), 0);
}

TEST(Nucleus, FindsTheLowestPeriodInTheView) {
  // The view about -1.75 holds the period-3 minibrot on the real axis,
  // whose nucleus is the real root of c^3 + 2 c^2 + c + 1 = 0.
  const DeepFrame within = frame_of({"-1.75", "0", "0.01", "0.01", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000, 2.0, found, error)) << error;
  EXPECT_EQ(found.period, 3);
  EXPECT_EQ(deep_view_from_frame(found.frame).center_re.substr(0, 18), "-1.754877666246692");
  // Its size: the minibrot reaches from its cusp at -1.75 to about -1.786,
  // a radius of about 0.02.
  EXPECT_NEAR(mpfr_get_d(found.size.get(), MPFR_RNDN), 0.02, 0.005);
}

using namespace reel_test;

// A deep entry as the renderer's tools write it, read back.
TEST(DeepEntry, IsWrittenAndReadBack) {
  const DeepEntry view{"-1.75487766624669276004950889635852869189460661777279", "0", "-1e-40", "-7.5e-41", 300000};
  const std::string text = deep_entry_text(7, view);
  const KeyframeFile file = parse_keyframes(text);
  ASSERT_EQ(file.keyframes.size(), 1u) << (file.problems.empty() ? "" : file.problems[0].message);
  const Keyframe& k = file.keyframes[0];
  ASSERT_TRUE(k.deep.has_value());
  EXPECT_EQ(k.deep->center_re, view.center_re);
  EXPECT_EQ(k.deep->center_im, "0");
  EXPECT_EQ(k.deep->half_width, "-1e-40");
  EXPECT_EQ(k.deep->half_height, "-7.5e-41");
  EXPECT_EQ(k.deep->limit, 300000u);
  // The explorer's nearest: the centre as a double, a limit it can count.
  EXPECT_EQ(k.view.limit, 65535);
  EXPECT_DOUBLE_EQ(k.view.center_x, -1.7548776662466927);
}

TEST(DeepEntry, RefusesFieldsThatAreNotADeepView) {
  const std::string rest =
      "  reset type=mandel corners=0/0/1/1 maxiter=50\r\n  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n";
  const char* heads[] = {
      "deep=0/1/1e-30/1e-30",             // no limit
      "deep=0/1/1e-30/1e-30/0",           // limit 0
      "deep=0/1/1e-30/1e-30/100000001",   // beyond the largest limit
      "deep=0/1/0/1e-30/50",              // a zero extent
      "deep=0/nan/1e-30/1e-30/50",        // not a decimal
      "deep=0/1/1e-30/1e-3000000000/50",  // an exponent of ten digits
      "deep=0x1/1/1e-30/1e-30/50",
  };
  for (const char* head : heads) {
    const std::string entry = std::string("ZoomReel1 { ; diameter=1, maxiter=50 ") + head + "\r\n" + rest;
    const KeyframeFile file = parse_keyframes(entry);
    EXPECT_TRUE(file.keyframes.empty()) << head;
    ASSERT_EQ(file.problems.size(), 1u) << head;
    EXPECT_NE(file.problems[0].message.find("deep is not"), std::string::npos) << file.problems[0].message;
  }
  // A perturbation has no deep view.
  const KeyframeFile perturbed = parse_keyframes(
      "ZoomReel1 { ; diameter=1, maxiter=50 deep=0/1/1e-30/1e-30/50\r\n"
      "  reset type=mandel corners=0/0/1/1 maxiter=50\r\n  params=0.1/0 colors=@zoomreel.map inside=0 bailout=9\r\n"
      "  }\r\n");
  EXPECT_TRUE(perturbed.keyframes.empty());
}

// --nucleus finds the period-3 minibrot in a view about -1.75, prints its
// entry, and that entry renders as a still by the deep path.
TEST(DeepEntry, NucleusEntryRendersAsAStill) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-1.75, 0.0, -0.01, -0.0075, 0.0, 0.0}, 100.0}, 1));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--nucleus", in(dir, "zoomreel.par")}), 0);
  const std::string entry = testing::internal::GetCapturedStdout();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("period 3 "), std::string::npos) << said;
  const KeyframeFile file = parse_keyframes(entry);
  ASSERT_EQ(file.keyframes.size(), 1u);
  ASSERT_TRUE(file.keyframes[0].deep.has_value());
  // The real root of c^3 + 2 c^2 + c + 1.
  EXPECT_EQ(file.keyframes[0].deep->center_re.substr(0, 12), "-1.754877666");
  write_bytes(in(dir, "zoomreel.par"), read_bytes(in(dir, "zoomreel.par")) + entry);

  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list", in(dir, "zoomreel.par")}), 0);
  const std::string listed = testing::internal::GetCapturedStdout();
  EXPECT_NE(listed.find("\n2 -1.754877666"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" deep\n"), std::string::npos) << listed;

  EXPECT_EQ(run({"--quiet", "--size", "64x48", "--range", "2:2", "--out", in(dir, "stills"), in(dir, "zoomreel.par")}),
            0);
  int width = 0, height = 0;
  const auto pixels = decode_png(read_bytes(in(dir, "stills/keyframe-0002.png")), width, height);
  EXPECT_EQ(width, 64);
  // The minibrot in the middle, inside the set: black; its corner escapes.
  const std::size_t middle = 3 * static_cast<std::size_t>(24 * 64 + 32);
  EXPECT_EQ(pixels.at(middle) + pixels.at(middle + 1) + pixels.at(middle + 2), 0);
  EXPECT_NE(pixels.at(0) + pixels.at(1) + pixels.at(2), 0);

  // A run by length through a deep entry is refused, saying which entry.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--seconds", "1", "--list", in(dir, "zoomreel.par")}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("holds a deep view"), std::string::npos);
}

// Frames from an ordinary entry to a deep one at 1e-1000 about i: the zoom
// keeps i in its place, the last frame is the deep entry's view, and every
// frame past the doubles' reach is drawn by the deep path.
TEST(DeepEntry, AnAnimationZoomsIntoADeepEntry) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{0.0, 1.0, -0.4, -0.3, 0.0, 0.0}, 200.0}, 1) +
                  "ZoomReel2         { ; diameter=1e-1000, maxiter=5000 deep=0/1/-4e-1000/-3e-1000/5000\r\n"
                  "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
                  "  colors=@zoomreel.map inside=0 bailout=9\r\n"
                  "  }\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--frames", "11", "--size", "64x48", "--supersample", "1", "--list", in(dir, "zoomreel.par")}), 0);
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::vector<std::vector<std::string>> frames;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    frames.push_back(words);
  }
  ASSERT_EQ(frames.size(), 11u);
  // Frame k of 11 has half width 0.4 (1e-999)^((k - 1) / 10): 0.4 10^-99.9,
  // -5.0357e-101, for frame 2.
  EXPECT_EQ(frames[1][3].substr(0, 6), "-5.035") << frames[1][3];
  EXPECT_EQ(frames[1][3].substr(frames[1][3].size() - 5), "e-101") << frames[1][3];
  EXPECT_EQ(frames[1].back(), "deep");
  EXPECT_EQ(frames[10][3], "-4e-1000");
  // Steady colours: the limit nearest 5000 that leaves the first key's
  // remainder 200 modulo 256.
  EXPECT_EQ(frames[10][5], "5064");
  for (std::size_t k = 1; k < frames.size(); ++k) {
    // The point i stays where it is on the screen: at the centre here.
    EXPECT_EQ(frames[k][1], "0") << k;
    EXPECT_EQ(frames[k][2], "1") << k;
  }
  EXPECT_EQ(run({"--quiet", "--frames", "11", "--size", "64x48", "--supersample", "1", "--range", "10:11", "--out",
                 in(dir, "frames"), in(dir, "zoomreel.par")}),
            0);
  EXPECT_TRUE(std::filesystem::exists(in(dir, "frames/frame-00011.png")));
}

}  // namespace

namespace {

using namespace reel_test;

std::vector<std::vector<std::string>> listed_words(const std::string& out) {
  std::istringstream lines(out);
  std::vector<std::vector<std::string>> frames;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    frames.push_back(words);
  }
  return frames;
}

// --dive appends one step to the movie: frames from the last entry's view
// down to the asked half width. Down to the period-3 minibrot's size (about
// 0.02, framed at twice that) it ends at the nucleus, the real root of
// c^3 + 2 c^2 + c + 1, -1.75487766624669276004950889...; deeper it goes on
// along the boundary.
TEST(Dive, ListsOneStepMoreEndingAtTheNucleus) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-0.75, 0.0, -1.5, -1.125, 0.0, 0.0}, 100.0}, 1) +
                                           entry_for({{-1.75, 0.0, -0.1, -0.075, 0.0, 0.0}, 100.0}, 2));
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "0.05", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto to_nucleus = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(to_nucleus.size(), 9u);
  EXPECT_EQ(to_nucleus.back()[1].substr(0, 17), "-1.75487766624669") << to_nucleus.back()[1];
  EXPECT_EQ(std::stod(to_nucleus.back()[3]), -0.05);

  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "1e-30", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  // Two steps of four frames and the last: the dive's step is as long.
  ASSERT_EQ(frames.size(), 9u);
  const auto& end = frames.back();
  ASSERT_EQ(end.size(), 9u);
  EXPECT_EQ(end[0], "9");
  EXPECT_EQ(end[3], "-1e-30");
  EXPECT_EQ(end[4], "-7.5e-31");
  EXPECT_EQ(end[8], "deep");
  // Halfway: the half width 0.1 (1e-29)^(1/2) = 3.1623e-16, by the deep path.
  EXPECT_EQ(frames[6][3].substr(0, 6), "-3.162") << frames[6][3];
  EXPECT_NE(frames[6][3].find("e-16"), std::string::npos) << frames[6][3];
  EXPECT_EQ(frames[6][8], "deep");
  // The limit never falls on the way down, and past the palette's first turn
  // it keeps the first key's remainder, 100 modulo 256.
  for (std::size_t k = 5; k < frames.size(); ++k) {
    const long limit = std::stol(frames[k][5]);
    EXPECT_GE(limit, std::stol(frames[k - 1][5])) << k;
    if (limit >= 356) {
      EXPECT_EQ(limit % 256, 100) << k;
    }
  }

  // --shard spreads the dive's frames too: 1/3 has 1, 4 and 7.
  testing::internal::CaptureStdout();
  ASSERT_EQ(
      run({"--frames", "5", "--size", "64x48", "--dive", "1e-30", "--shard", "1/3", "--list", in(dir, "zoomreel.par")}),
      0);
  const auto shard = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(shard.size(), 3u);
  EXPECT_EQ(shard[2][0], "7");
  EXPECT_EQ(shard[2], frames[6]);

  // --dive nucleus: until the minibrot (of size about 0.02) fills the frame.
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--dive", "nucleus", "--list", in(dir, "zoomreel.par")}), 0);
  const auto filled = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(filled.size(), 9u);
  const double width = std::stod(filled.back()[3]);
  EXPECT_LT(width, -0.02);
  EXPECT_GT(width, -0.08);
}

// The colour counts of a frame's pixels on a grid of 8 x 6, by the oracle.
std::set<long> oracle_colours(const DeepFrame& frame, int width, int height) {
  const DeepPicture picture(frame, width, height);
  std::set<long> colours;
  for (int row = height / 12; row < height; row += height / 6) {
    for (int column = width / 16; column < width; column += width / 8) {
      BigReal dx(64), dy(64);
      picture.offset_at(column, row, dx.get(), dy.get());
      const long counter = sure_oracle_counter(frame, dx.get(), dy.get(), frame.limit);
      if (counter >= 0) colours.insert(counter == 0 ? -1 : counter % 256);
    }
  }
  return colours;
}

DeepFrame frame_of_listed(const std::vector<std::string>& words) {
  DeepFrame frame;
  std::string error;
  EXPECT_TRUE(deep_frame_from_view(
      {words[1], words[2], words[3], words[4], static_cast<std::uint32_t>(std::stoul(words[5]))}, frame, error))
      << error;
  return frame;
}

// Deeper than the minibrot the dive once showed its inside alone, all
// black. Now every frame down to the last shows the boundary: the oracle,
// iterating the frames' pixels directly in MPFR, finds escaping points of
// several colours and points inside in each.
TEST(Dive, ShowsTheBoundaryAllTheWayDown) {
  TempDir dir;
  // The seahorse valley, about a minibrot of period 39 (size about 2e-6).
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{-0.75, 0.0, -1.5, -1.125, 0.0, 0.0}, 100.0}, 1) +
                  entry_for({{-0.7436438870371587, 0.1318259042053120, -1e-4, -7.5e-5, 0.0, 0.0}, 1000.0}, 2));
  testing::internal::CaptureStdout();
  ASSERT_EQ(run({"--frames", "5", "--size", "64x48", "--supersample", "1", "--dive", "1e-60", "--list",
                 in(dir, "zoomreel.par")}),
            0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  ASSERT_EQ(frames.size(), 9u);
  for (std::size_t k = 6; k < frames.size(); ++k) {
    const std::set<long> colours = oracle_colours(frame_of_listed(frames[k]), 64, 48);
    EXPECT_GE(colours.size(), 3u) << "frame " << frames[k][0] << " at half width " << frames[k][3];
  }
  // The last frame is not the minibrot's inside: its centre escapes.
  const DeepFrame last = frame_of_listed(frames.back());
  BigReal zero(64);
  EXPECT_GT(sure_oracle_counter(last, zero.get(), zero.get(), last.limit), 0);
}

// The walk's limit grows with the iterations it meets, and its last point is
// beside the boundary at the end's width: its level's picture holds points
// inside and points that escape.
TEST(BoundaryWalk, EndsBesideTheBoundary) {
  const DeepFrame from = frame_of({"-0.7436438870371587", "0.1318259042053120", "1e-4", "1e-4", 1000});
  BigReal width(64);
  mpfr_set_str(width.get(), "1e-40", 10, MPFR_RNDN);
  BoundaryWalk walk;
  std::string error;
  ASSERT_TRUE(walk_boundary(from, width.get(), 2, walk, error)) << error;
  ASSERT_GE(walk.levels.size(), 40u);
  EXPECT_NEAR(walk.levels.back().log_width, std::log(1e-40), 1e-9);
  for (std::size_t k = 1; k < walk.levels.size(); ++k) EXPECT_GE(walk.levels[k].limit, walk.levels[k - 1].limit);
  EXPECT_EQ(walk.end.limit, walk.levels.back().limit);
  const std::set<long> colours = oracle_colours(walk.end, 64, 64);
  EXPECT_GE(colours.size(), 3u);
}

// Whether `found` is a nucleus of its period inside the view: that many
// iterations of 0 in MPFR come back to 0 within the precision it was found
// to.
void expect_nucleus_inside(const Nucleus& found, const DeepFrame& within) {
  const long bits = 256;
  BigReal cr(bits), ci(bits), zr(bits), zi(bits), t(bits), u(bits), v(bits), d(bits);
  mpfr_set(cr.get(), found.frame.center_re.get(), MPFR_RNDN);
  mpfr_set(ci.get(), found.frame.center_im.get(), MPFR_RNDN);
  for (long n = 0; n < found.period; ++n) {
    mpfr_mul(t.get(), zr.get(), zi.get(), MPFR_RNDN);
    mpfr_sqr(u.get(), zr.get(), MPFR_RNDN);
    mpfr_sqr(v.get(), zi.get(), MPFR_RNDN);
    mpfr_sub(u.get(), u.get(), v.get(), MPFR_RNDN);
    mpfr_add(zr.get(), u.get(), cr.get(), MPFR_RNDN);
    mpfr_mul_2ui(t.get(), t.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), t.get(), ci.get(), MPFR_RNDN);
  }
  mpfr_hypot(d.get(), zr.get(), zi.get(), MPFR_RNDN);
  EXPECT_LT(mpfr_get_d(d.get(), MPFR_RNDN), 1e-20);
  mpfr_sub(t.get(), cr.get(), within.center_re.get(), MPFR_RNDN);
  mpfr_sub(u.get(), ci.get(), within.center_im.get(), MPFR_RNDN);
  EXPECT_LT(std::fabs(mpfr_get_d(t.get(), MPFR_RNDN)), std::fabs(mpfr_get_d(within.half_width.get(), MPFR_RNDN)));
  EXPECT_LT(std::fabs(mpfr_get_d(u.get(), MPFR_RNDN)), std::fabs(mpfr_get_d(within.half_height.get(), MPFR_RNDN)));
}

// In the seahorse valley at 5e-10 a disc about the view, iterated with a
// bound on its spread, holds 0 at periods whose Newton's method settles
// outside the view; the images of the view's rectangle surround 0 at period
// 998, whose nucleus is inside (of size about 6e-16).
TEST(Nucleus, FindsTheSeahorseNucleusByTheRectanglesImages) {
  const DeepFrame within = frame_of({"-0.7436438870371587", "0.1318259042053120", "5e-10", "3.75e-10", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000000, 2.0, found, error)) << error;
  EXPECT_EQ(found.period, 998);
  expect_nucleus_inside(found, within);
  EXPECT_NEAR(mpfr_get_d(found.size.get(), MPFR_RNDN), 6.3e-16, 1e-16);
}

// Close by, the periods of the whole view's rectangle lead Newton's method
// outside the view (and the disc's did too); the rectangles of a grid over
// the view give one whose nucleus is inside.
TEST(Nucleus, FindsANucleusInAPartOfTheView) {
  const DeepFrame within = frame_of({"-0.7436438863195186", "0.13182590151909035", "5e-10", "3.75e-10", 1000});
  Nucleus found;
  std::string error;
  ASSERT_TRUE(find_nucleus(within, 1000000, 2.0, found, error)) << error;
  expect_nucleus_inside(found, within);
}

// A deep key gets the rules every key gets: one whose corners run the other
// way is turned to the first key's way round (and named), and the frames'
// limits keep the first key's colours: from the first frame while within a
// turn of the palette above its limit (their own limit, turned), past that
// the first key's remainder modulo 256.
TEST(DeepEntry, KeysAreTurnedAndColouredLikeTheOthers) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{0.0, 1.0, -0.4, -0.3, 0.0, 0.0}, 200.0}, 1) +
                  "ZoomReel2         { ; diameter=1e-40, maxiter=5000 deep=0/1/4e-40/3e-40/5000\r\n"
                  "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
                  "  colors=@zoomreel.map inside=0 bailout=9\r\n"
                  "  }\r\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--frames", "11", "--size", "64x48", "--supersample", "1", "--list", in(dir, "zoomreel.par")}), 0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("turned by half a turn"), std::string::npos) << said;
  ASSERT_EQ(frames.size(), 11u);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k][3][0], '-') << "frame " << k + 1 << ": " << frames[k][3];
    EXPECT_EQ(frames[k][4][0], '-') << "frame " << k + 1 << ": " << frames[k][4];
  }
  EXPECT_EQ(frames[10][3], "-4e-40");
  // 200 (5000 / 200)^(k / 10): 276 for frame 2, within the first turn, drawn
  // at its own limit; 5064 at the end, 200 modulo 256.
  EXPECT_EQ(frames[1][5], "276");
  EXPECT_EQ(frames[10][5], "5064");
}

TEST(Dive, SaysWhyItCannotDive) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-1.75, 0.0, -0.01, -0.0075, 0.0, 0.0}, 100.0}, 1));
  // Inside the main cardioid's interior, far from any minibrot's nucleus but
  // the cardioid's own (period 1 at 0) which lies outside this small view.
  write_bytes(in(dir, "none.par"), entry_for({{-0.1, 0.6, -1e-6, -7.5e-7, 0.0, 0.0}, 100.0}, 1));
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"--dive", "0"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "-1e-30"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "deep"}, 2, "--dive wants a half width above 0"},
      {{"--dive", "0.5"}, 2, "below the last keyframe's"},
      // The minibrot (size about 0.02) is larger than the view already.
      {{"--dive", "nucleus"}, 2, "already fills"},
      {{"--dive", "1e-30", "--seconds", "2"}, 2, "not with --seconds"},
      {{"--dive", "1e-30", "--file=none.par"}, 1, "finds no way down"},
      {{"--dive", "nucleus", "--file=none.par"}, 1, "finds no minibrot"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    std::string file = in(dir, "zoomreel.par");
    for (const auto& a : c.args) {
      if (a == "--file=none.par") {
        file = in(dir, "none.par");
      } else {
        args.push_back(a);
      }
    }
    args.push_back("--list");
    args.push_back(file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args), c.status) << c.args[1];
    testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace

// A deep still whose orbit and table cannot fit in the address space the
// run may use is refused before anything is written, with what it needs and
// the limit that would fit. The run is a child whose address space is held
// to 1 GiB.
TEST(DeepEntry, AFrameTooBigForMemoryIsRefusedBeforeAnythingIsWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the child is given";
#endif
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              "ZoomReel1         { ; diameter=1e-1000, maxiter=5000 deep=0/1/-4e-1000/-3e-1000/100000000\r\n"
              "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
              "  colors=@zoomreel.map inside=0 bailout=9\r\n"
              "  }\r\n");
  const std::string said_path = in(dir, "said.txt"), out = in(dir, "stills");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit space{1UL << 30, 1UL << 30};
    const int said = open(said_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setrlimit(RLIMIT_AS, &space) != 0 || said < 0 || dup2(said, STDERR_FILENO) < 0) _exit(99);
    _exit(run({"--quiet", "--size", "64x48", "--supersample", "1", "--out", out, in(dir, "zoomreel.par")}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), EXIT_REEL_FAILED);
  const std::string said = read_bytes(said_path);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("still 1 needs about "), std::string::npos) << said;
  EXPECT_NE(said.find("address-space limit (1074 MB)"), std::string::npos) << said;
  if (sizeof(Extended) == 16) {
    // Per iteration: an orbit point of two 16-byte parts (32), a table step
    // of five (80) and its 2-byte order, and per two iterations a first
    // radius (16) and a run of five parts while the table is made (80):
    // 162 bytes, and 5376 more for the ends. At 10^8: 16 200 005 376 bytes.
    // Within 2^30: 162 L + 5376 <= 1073741824 gives L = 6628002, and the
    // odd 6628003 shares its halves and still fits (1073741814 bytes).
    EXPECT_NE(said.find("about 16200 MB"), std::string::npos) << said;
    EXPECT_NE(said.find("a limit of at most 6628003 would fit"), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "the refused run made its folder";
}
