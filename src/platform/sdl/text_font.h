// A small bitmap font for the window's own text: printable ASCII, each glyph
// 5 pixels wide and 7 high above its baseline, with one row below it for the
// tails of g, j, p, q and y; set in cells of 6 x 9 so that neighbouring
// characters and lines keep a pixel of space between them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace text_font {

inline constexpr int GLYPH_WIDTH = 5;
inline constexpr int GLYPH_HEIGHT = 8;
inline constexpr int CELL_WIDTH = 6;
inline constexpr int CELL_HEIGHT = 9;

using Glyph = std::array<std::uint8_t, GLYPH_HEIGHT>;

// The rows of a character's glyph, top first, the leftmost pixel in bit 4. A
// character outside printable ASCII has the glyph of '?'.
const Glyph& glyph(char c);

// The text's size in cells: the longest line's characters and the lines
// ('\n' ends a line; a last line without one counts too).
struct Extent {
  int columns;
  int lines;
};
Extent text_extent(std::string_view text);

// Sets the pixels of the text's glyphs to `colour` in a width x height
// picture of 32-bit pixels, row by row, the first cell's top-left corner at
// (x, y). Whatever falls outside the picture is left out.
void draw_text(std::uint32_t* pixels, int width, int height, int x, int y, std::string_view text, std::uint32_t colour);

}  // namespace text_font
