// What a strip of a still (a share of its rows, written by --rows) is: which
// rows of which picture. Each strip carries it in a text chunk of its PNG, so
// that putting strips together can tell a gap, an overlap, a strip out of
// order or one of another picture from the strips of one still.
#pragma once

#include <optional>
#include <string>

#include "formats/deep_entry.h"
#include "formats/reel_view.h"
#include "reel/colour_map.h"
#include "reel/still_bands.h"

inline constexpr const char* STRIP_KEYWORD = "ZoomReel strip";

struct StripLabel {
  long first_row = 0, last_row = 0;  // the rows it holds, from 1, both included
  long width = 0, height = 0;        // the whole still's pixels
  long keyframe = 0;                 // the still's picture number
  std::string picture;               // what the still shows, as picture_print gives it
};

// Sixteen hexadecimal digits that stand for everything that makes the
// still's pixels: the view (and the deep view, for a still drawn from one),
// the size and samples, and the colour map.
std::string picture_print(const ReelView& view, const StillShape& shape, const ColourMap& map,
                          const DeepEntry* deep = nullptr);

// The label of the rows of shape, of the still of keyframe `number`.
StripLabel strip_label(const ReelView& view, const StillShape& shape, const ColourMap& map, long number,
                       const DeepEntry* deep = nullptr);

// "rows 1-40 of 128x96, keyframe 1, picture 0123456789abcdef"
std::string strip_text(const StripLabel& label);

// The label a text gives, or nothing for a text that is not one.
std::optional<StripLabel> read_strip_text(const std::string& text);
