// The notices' font: the glyphs and where they stand.
#include <gtest/gtest.h>

#include "platform/sdl/text_font.h"

namespace {

TEST(TextFont, GlyphsAndTheirPlace) {
  EXPECT_EQ(text_font::glyph('\x7F'), text_font::glyph('?'));
  const text_font::Extent extent = text_font::text_extent("ab\nlonger line\n\nx");
  EXPECT_EQ(extent.columns, 11);
  EXPECT_EQ(extent.lines, 4);
  // "|" at (1, 1) in a 5 x 4 picture: its column 2 of the glyph, rows past the bottom left out.
  std::vector<std::uint32_t> pixels(20, 0);
  text_font::draw_text(pixels.data(), 5, 4, 1, 1, "|", 7);
  const std::vector<std::uint32_t> expected{0, 0, 0, 0, 0,  //
                                            0, 0, 0, 7, 0,  //
                                            0, 0, 0, 7, 0,  //
                                            0, 0, 0, 7, 0};
  EXPECT_EQ(pixels, expected);
}

}  // namespace
