/*
 * Tracks which input the program has seen, builds the start-up colours and passes the hand's
 * motion on to the pointer. A change raises one counter and a look copies it into another, so
 * equal counters mean nothing new. Nothing here takes the lock; callers hold it around the shared
 * state.
 */
#include "platform/machine/machine_state.h"

#include "platform/machine/machine_wait.h"
#include "platform/machine/motion_steps.h"
#include "view/pan_steps.h"

namespace machine {

void look_at_input(Shared& s) {
  if (s.input_seen == s.input_generation) return;
  // Several changes between two looks count as one sighting.
  s.input_seen = s.input_generation;
  ++s.sightings;
}

void input_changed(Shared& s) {
  ++s.input_generation;
  wakeup::notify();
}

ShownPalette default_palette() {
  static constexpr std::uint8_t TEXT_COLOURS[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  ShownPalette p{};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = intensity_8bit(TEXT_COLOURS[i][c]);
  // Entry 23 gets 7 * 63 / 15 = 29 of 63; entries from 32 on keep their zeros.
  for (int i = 16; i < 32; ++i)
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = intensity_8bit(static_cast<std::uint8_t>((i - 16) * 63 / 15));
  return p;
}

bool release_motion(Pointer& p) {
  if (p.moved_unread) return false;
  const int width = p.viewport_width > 0 ? p.viewport_width : START_VIEWPORT_WIDTH;
  const int height = p.viewport_height > 0 ? p.viewport_height : START_VIEWPORT_HEIGHT;
  const int columns = release_axis(p.held_columns, width / 160.0, p.column, FRAME_WIDTH - 1 - p.column, pan_columns,
                                   static_cast<std::int16_t>(width));
  // A row unit counts upward in the program: the driver's row grows downward.
  double held_up = -p.held_rows;
  // Upward is positive here, so the room above is p.row itself. The room bounds the result, which
  // keeps the new row inside the frame.
  const int up = release_axis(held_up, height / 80.0, FRAME_HEIGHT - 1 - p.row, p.row, pan_rows,
                              static_cast<std::int16_t>(height));
  p.held_rows = -held_up;
  if (columns == 0 && up == 0) return false;
  p.column = static_cast<std::int16_t>(p.column + columns);
  p.row = static_cast<std::int16_t>(p.row - up);
  p.moved_unread = true;
  return true;
}

}  // namespace machine
