/*
 * Fits an even-sized rectangle to a requested width, writes index 0 to the frame around it and
 * keeps a second copy of the rectangle for comparison. view_state.screen must point to a frame
 * before set_viewport_size runs, because the clearing writes through it.
 */
#include "view/viewport.h"

#include <cstdint>

#include "arith/extended.h"
#include "view/view_state.h"

namespace {

StoredViewport last_stored;

}  // namespace

const StoredViewport& stored_viewport() { return last_stored; }

void clear_stored_viewport() { last_stored = StoredViewport{}; }

void set_viewport_size(double width) {
  const auto whole = static_cast<std::int16_t>(to_low16(width));
  // The height comes from the whole width before that width is made even.
  const std::int32_t height = static_cast<std::int32_t>(whole) * 200 / 320;
  // Width 45 gives 44 x 28 at (138, 86); a height worked out from 44 would be 27, cut to 26.
  view_state.view_width = static_cast<std::int16_t>(whole & ~1);
  view_state.view_height = static_cast<std::int16_t>(static_cast<std::int16_t>(height) & ~1);
  view_state.view_left = static_cast<std::int16_t>(((320 - view_state.view_width) / 2) & ~1);
  view_state.view_top = static_cast<std::int16_t>(((200 - view_state.view_height) / 2) & ~1);
  // The default comparison includes times, so storing the same rectangle again still makes the
  // record differ from the earlier one.
  last_stored = StoredViewport{view_state.view_left, view_state.view_top, view_state.view_width, view_state.view_height,
                               last_stored.times + 1};

  const int left = view_state.view_left, top = view_state.view_top;
  const int right = left + view_state.view_width, bottom = top + view_state.view_height;
  Frame& frame = *view_state.screen;
  for (int row = 0; row < FRAME_HEIGHT; ++row) {
    for (int column = 0; column < FRAME_WIDTH; ++column) {
      const bool inside = column >= left && column < right && row >= top && row < bottom;
      if (!inside) frame_write(frame, row * FRAME_WIDTH + column, 0);
    }
  }
  view_state.redraw = REDRAW_RECENTER;
}
