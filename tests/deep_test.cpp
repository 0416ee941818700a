// The deep path: its pixels against the oracle (each pixel iterated directly
// in MPFR), the same picture on any number of threads, the conversions
// between MPFR and the extended format, the nucleus finder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deep/deep_picture.h"
#include "deep/mpfr_bridge.h"
#include "deep/nucleus.h"
#include "support/deep_oracle.h"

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
// group of 4 or more neighbouring pixels wrong (a glitch).
TEST_P(OracleTest, CountsAgreeWithDirectIteration) {
  DeepFrame frame;
  std::string error;
  ASSERT_TRUE(deep_frame_from_view(GetParam().view, frame, error)) << error;
#if ZOOMREEL_SOFT_EXTENDED || ZOOMREEL_SANITIZED
  const int width = 16, height = 12;
#else
  const int width = 32, height = 24;
#endif
  const OracleTally tally = compare_with_oracle(frame, width, height);
  EXPECT_GE(tally.sampled, width * height * 9 / 10) << "the oracle could not decide most pixels";
  EXPECT_GE(tally.equal * 1000, tally.sampled * 999)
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

}  // namespace
