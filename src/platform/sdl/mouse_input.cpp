/*
 * Turns SDL's pointer events into the motion and button word handed to `machine`, with all state
 * kept in the caller's `Mouse`. Motion and buttons get through only while the mouse is captured; a
 * press while it is free captures it and goes no further. A button let go too soon stays in `held`
 * and is noted in `release_due`, so the caller has to keep calling `apply_due_releases`, with
 * `next_release` telling it when, or the button stays down.
 */
#include "platform/sdl/mouse_input.h"

#include <algorithm>

#include "platform/machine/machine.h"

namespace mouse_input {
namespace {

std::int16_t button_bit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

// Slot of a button's bit in `pressed_at`: 1, 2 and 4 give 0, 1 and 2. Any other value would also
// give 2, so callers rule out 0 first.
int bit_index(std::int16_t bit) { return bit == 1 ? 0 : bit == 2 ? 1 : 2; }

void warp_to_centre(const Mouse& mouse) {
  int width = 0, height = 0;
  SDL_GetWindowSize(mouse.window, &width, &height);
  SDL_WarpMouseInWindow(mouse.window, width / 2, height / 2);
}

}  // namespace

void capture(Mouse& mouse) {
  if (mouse.captured) return;
  if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
    mouse.warping = false;
  } else {
    // No relative motion from this server: hide the pointer, keep it in the
    // window and measure each motion from the centre it is put back to.
    mouse.warping = true;
    SDL_SetWindowGrab(mouse.window, SDL_TRUE);
    SDL_ShowCursor(SDL_DISABLE);
    warp_to_centre(mouse);
  }
  mouse.captured = true;
  mouse.captured_once = true;
  mouse.take_back_on_motion = false;
}

void release(Mouse& mouse) {
  if (!mouse.captured) return;
  if (mouse.warping) {
    SDL_SetWindowGrab(mouse.window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
  } else {
    SDL_SetRelativeMouseMode(SDL_FALSE);
  }
  mouse.captured = false;
  // Pending releases and swallowed presses are dropped too, so a button-up arriving after this
  // finds the mouse free and does nothing.
  mouse.held = 0;
  mouse.swallowed = 0;
  mouse.release_due = 0;
  machine::mouse_buttons(0);
}

void motion(Mouse& mouse, const SDL_MouseMotionEvent& event, const SDL_Rect& picture) {
  if (!mouse.captured) {
    if (mouse.take_back_on_motion && event.state == 0 && SDL_GetKeyboardFocus() == mouse.window) {
      mouse.take_back_on_motion = false;
      capture(mouse);
    }
    return;
  }
  if (mouse.warping) {
    int width = 0, height = 0;
    SDL_GetWindowSize(mouse.window, &width, &height);
    // In a 640 x 480 window the centre is (320, 240), so a pointer at (330, 236) moved by (10,
    // -4).
    const int dx = event.x - width / 2, dy = event.y - height / 2;
    if (dx == 0 && dy == 0) return;  // the warp itself
    machine::mouse_motion(dx, dy, picture.w, picture.h);
    warp_to_centre(mouse);
    return;
  }
  machine::mouse_motion(event.xrel, event.yrel, picture.w, picture.h);
}

void resized(Mouse& mouse) {
  if (!mouse.captured) {
    // Stays false until the first capture, so a resize before that cannot make mere motion take
    // the pointer.
    mouse.take_back_on_motion = mouse.captured_once;
    return;
  }
  if (mouse.warping) warp_to_centre(mouse);
}

void button(Mouse& mouse, Uint8 button, bool down, Clock::time_point now) {
  const std::int16_t bit = button_bit(button);
  if (bit == 0) return;
  if (down && !mouse.captured) {
    capture(mouse);  // this click only takes the mouse back
    mouse.swallowed = static_cast<std::uint8_t>(mouse.swallowed | bit);
    return;
  }
  if (!down && (mouse.swallowed & bit)) {
    mouse.swallowed = static_cast<std::uint8_t>(mouse.swallowed & ~bit);
    return;
  }
  if (!mouse.captured) return;
  if (down) {
    mouse.pressed_at[bit_index(bit)] = now;
    // A new press cancels the release still pending from the last one; otherwise
    // `apply_due_releases` would let the button go after 40 ms while it is still down.
    mouse.release_due = static_cast<std::uint8_t>(mouse.release_due & ~bit);
    mouse.held = static_cast<std::int16_t>(mouse.held | bit);
  } else if (now < mouse.pressed_at[bit_index(bit)] + SHORTEST_PRESS) {
    mouse.release_due = static_cast<std::uint8_t>(mouse.release_due | bit);
    return;
  } else {
    mouse.held = static_cast<std::int16_t>(mouse.held & ~bit);
  }
  machine::mouse_buttons(mouse.held);
}

Clock::time_point next_release(const Mouse& mouse, Clock::time_point otherwise) {
  Clock::time_point next = otherwise;
  for (std::int16_t bit : {1, 2, 4}) {
    // The result is never later than `otherwise`, even when a release is pending.
    if (mouse.release_due & bit) next = std::min(next, mouse.pressed_at[bit_index(bit)] + SHORTEST_PRESS);
  }
  return next;
}

void apply_due_releases(Mouse& mouse, Clock::time_point now) {
  if (mouse.release_due == 0) return;
  for (std::int16_t bit : {1, 2, 4}) {
    if ((mouse.release_due & bit) && now >= mouse.pressed_at[bit_index(bit)] + SHORTEST_PRESS) {
      mouse.release_due = static_cast<std::uint8_t>(mouse.release_due & ~bit);
      mouse.held = static_cast<std::int16_t>(mouse.held & ~bit);
    }
  }
  machine::mouse_buttons(mouse.held);
}

}  // namespace mouse_input
