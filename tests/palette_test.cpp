/*
 * Checks the 256-entry colour table from compute_palette in several independent ways: against
 * fixed entries, against the key colours it interpolates between, and against a second calculation
 * done here in plain doubles. The comparison with the doubles pins the exact set of components
 * where the two arithmetics part. The last test runs build_palette on the scripted machine and
 * compares the bytes loaded there with the same computed table, so it relies on the earlier tests
 * for the colours themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "device/palette.h"
#include "fresh_state.h"

namespace {

using Rgb = std::tuple<int, int, int>;

Rgb entry(const Palette& p, int i) { return {p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]}; }

TEST(Palette, CheckEntries) {
  const struct {
    int index;
    Rgb rgb;
  } cases[] = {
      {0, {0, 0, 0}},      {1, {30, 40, 20}},   {2, {29, 38, 22}},   {11, {24, 25, 40}},
      {21, {18, 11, 60}},  {22, {18, 10, 63}},  {23, {20, 11, 60}},  {33, {40, 30, 34}},
      {68, {22, 57, 33}},  {110, {30, 30, 30}}, {116, {38, 24, 24}}, {182, {38, 38, 63}},
      {198, {63, 63, 63}}, {231, {45, 34, 23}}, {254, {30, 41, 19}}, {255, {30, 40, 20}},
  };
  const Palette p = compute_palette();
  for (const auto& c : cases) EXPECT_EQ(entry(p, c.index), c.rgb) << "entry " << c.index;
}

TEST(Palette, KeyPositionsHoldTheirKeyColoursExactly) {
  const Palette p = compute_palette();
  for (int k = 0; k < PALETTE_KEYS; ++k) {
    const Rgb key{PALETTE_KEY_RED[k], PALETTE_KEY_GREEN[k], PALETTE_KEY_BLUE[k]};
    EXPECT_EQ(entry(p, PALETTE_KEY_POSITIONS[k]), key) << "key " << k;
  }
}

TEST(Palette, OnlyEntryZeroIsBlackAndOnlyOneAndTwoFiftyFiveAreEqual) {
  const Palette p = compute_palette();
  std::set<Rgb> seen;
  for (int i = 1; i < 256; ++i) {
    const auto [r, g, b] = entry(p, i);
    // A floor of 5 on the smallest component keeps black, and anything close to it, out of entries
    // 1 to 255.
    EXPECT_GE(std::min({r, g, b}), 5) << i;
    // Entry 255 is left out of the set because it repeats entry 1, which is checked after the
    // loop.
    if (i != 255) {
      EXPECT_TRUE(seen.insert(entry(p, i)).second) << "entry " << i << " repeats";
    }
  }
  EXPECT_EQ(entry(p, 1), entry(p, 255));
}

// Plain double arithmetic, the independent reference for which components the
// extended format brings one lower.
Palette plain_double_palette() {
  Palette p{};
  for (int k = 1; k < PALETTE_KEYS; ++k) {
    const int p0 = PALETTE_KEY_POSITIONS[k - 1], p1 = PALETTE_KEY_POSITIONS[k];
    // Both ends are included, so an inner key position is written twice: with t = 1 by the segment
    // before it and t = 0 by the one after, giving the key colour both times.
    for (int i = p0; i <= p1; ++i) {
      // Each volatile store forces rounding to a double, so no step can carry extra precision into
      // the next.
      volatile double t = static_cast<double>(i - p0) / (p1 - p0);
      const std::uint8_t* keys[3] = {PALETTE_KEY_RED.data(), PALETTE_KEY_GREEN.data(), PALETTE_KEY_BLUE.data()};
      for (int c = 0; c < 3; ++c) {
        // The key bytes promote to int before the subtraction, so a falling component gives a
        // negative difference instead of wrapping.
        volatile double product = (keys[c][k] - keys[c][k - 1]) * t;
        volatile double sum = keys[c][k - 1] + product;
        // The cast truncates, so a sum just under 38 gives 37; this is how a last-bit difference
        // becomes a whole step.
        p.rgb[3 * i + c] = static_cast<std::uint8_t>(static_cast<int>(sum));
      }
    }
  }
  return p;
}

TEST(Palette, SixtyEightComponentsComeOutOneLowerThanPlainDoubleArithmetic) {
  const std::set<std::string> lower = {
      "68G",  "70G",  "72B",  "74G",  "76B",  "78B",  "80B",  "82G",  "84G",  "86B",  "90B",  "91G",  "92B",  "93G",
      "94G",  "95G",  "96B",  "98G",  "100G", "102G", "103G", "104B", "105G", "106B", "108G", "111B", "112B", "114B",
      "116R", "118B", "119B", "120R", "122R", "123B", "124R", "126B", "128B", "129B", "130R", "131B", "134R", "136R",
      "140R", "148R", "150R", "182R", "182G", "186R", "186G", "188R", "188G", "190R", "190G", "196R", "196G", "200G",
      "202G", "206G", "214G", "216G", "222B", "224B", "228B", "236B", "238B", "249B", "251B", "253B"};
  // A set drops duplicates silently, so the size check catches a label listed twice.
  ASSERT_EQ(lower.size(), 68u);
  const Palette extended = compute_palette();
  const Palette plain = plain_double_palette();
  std::set<std::string> differing;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      const int difference = plain.rgb[3 * i + c] - extended.rgb[3 * i + c];
      if (difference == 0) continue;
      // The difference is signed: a component where the extended result is higher gives -1 and
      // fails here.
      EXPECT_EQ(difference, 1) << i << "RGB"[c];
      differing.insert(std::to_string(i) + "RGB"[c]);
    }
  EXPECT_EQ(differing, lower);
}

// The window shows a 6-bit register as v * 255 / 63 rounded to the nearest.
TEST(Palette, ShownIntensities) {
  // The neighbours 31 and 32 test both directions of rounding: 125.48 goes down to 125 and 129.52
  // up to 130.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (auto [six, eight] : cases) EXPECT_EQ(intensity_8bit(static_cast<std::uint8_t>(six)), eight) << six;
}

TEST(Palette, BuildSetsTheGraphicsModeThenLoadsEveryRegister) {
  start_fresh();
  // A non-zero fill beforehand gives the later read of 0 its meaning.
  frame_fill(scripted::machine().frame, 3);
  build_palette();
  const auto& m = scripted::machine();
  ASSERT_EQ(scripted::modes_set(), std::vector<std::uint8_t>{0x13});
  const auto palettes = scripted::calls_of(scripted::CallKind::PALETTE_LOADED);
  ASSERT_EQ(palettes.size(), 1u);
  const Palette p = compute_palette();
  EXPECT_EQ(0, std::memcmp(palettes[0].palette->data(), p.rgb, VGA_PALETTE_BYTES));
  EXPECT_EQ(frame_read(m.frame, 12345), 0);  // the mode set cleared the display
  restore_text_mode();
  EXPECT_EQ(scripted::modes_set(), (std::vector<std::uint8_t>{0x13, 0x03}));
}

}  // namespace
