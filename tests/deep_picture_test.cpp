// The deep path's pixels against the oracle (each pixel iterated directly
// in MPFR), and the same picture on any number of threads, in either kind
// of number, with its colour turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deep/deep_picture.h"
#include "support/deep_oracle.h"
#include "support/deep_support.h"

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

}  // namespace
