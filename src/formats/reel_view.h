// The view the keyframe renderer draws: what the explorer holds in its view
// record, as a keyframe entry gives it back.
#pragma once

#include <cstdint>

#include "formats/view.h"

// Made from a View and a limit, `ReelView{{cx, cy, hw, hh, re, im}, limit}`,
// never from a flat list of numbers, whose order would be easy to get wrong.
struct ReelView : View {
  ReelView() = default;
  ReelView(const View& view, std::uint16_t limit, std::uint8_t colour_turn = 0)
      : View(view), limit(limit), colour_turn(colour_turn) {}

  std::uint16_t limit;  // the iteration limit; 0 counts as 65536
  // Added, modulo 256, to the colour index of every point that escapes
  // (those that do not stay 0): a frame drawn at one limit in the colours of
  // another, which a steady movie's first frames are.
  std::uint8_t colour_turn = 0;
};
