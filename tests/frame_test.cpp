/*
 * Checks that frame reads, writes and overlapping moves stay correct at and beyond both ends of
 * the frame.
 */
#include "kernel/frame.h"

#include <gtest/gtest.h>

TEST(Frame, OffsetsOutsideReadZeroAndAreNeverWritten) {
  Frame frame{};
  // The non-zero fill makes a read that wraps or clamps into the frame show 7 instead of the
  // expected 0.
  frame_fill(frame, 7);
  frame_write(frame, FRAME_SIZE, 9);
  frame_write(frame, -1, 9);
  EXPECT_EQ(frame_read(frame, FRAME_SIZE), 0);
  EXPECT_EQ(frame_read(frame, FRAME_SIZE + 641), 0);
  EXPECT_EQ(frame_read(frame, -1), 0);
  EXPECT_EQ(frame_read(frame, FRAME_SIZE - 1), 7);
}

TEST(Frame, MoveHandlesOverlapInBothDirections) {
  Frame frame{};
  for (long i = 0; i < 10; ++i) frame_write(frame, i, static_cast<std::uint8_t>(i + 1));
  // Arguments are destination, source, count; copying upwards byte by byte would reread offsets 2
  // and 3 after overwriting them.
  frame_move(frame, 2, 0, 6);  // forward overlap: 1 2 1 2 3 4 5 6 9 10
  const std::uint8_t forward[] = {1, 2, 1, 2, 3, 4, 5, 6, 9, 10};
  for (long i = 0; i < 10; ++i) EXPECT_EQ(frame_read(frame, i), forward[i]) << i;
  frame_move(frame, 0, 2, 6);  // backward overlap: back to 1 2 3 4 5 6 ...
  const std::uint8_t backward[] = {1, 2, 3, 4, 5, 6, 5, 6, 9, 10};
  for (long i = 0; i < 10; ++i) EXPECT_EQ(frame_read(frame, i), backward[i]) << i;
}

TEST(Frame, MoveAcrossTheEndDropsWhatFallsOutside) {
  Frame frame{};
  frame_fill(frame, 3);
  frame_move(frame, FRAME_SIZE - 2, FRAME_SIZE - 4, 4);
  EXPECT_EQ(frame_read(frame, FRAME_SIZE - 1), 3);
  // Source offsets FRAME_SIZE - 2 to FRAME_SIZE + 1 give 3 3 0 0, so the last two bytes become 0.
  frame_move(frame, FRAME_SIZE - 4, FRAME_SIZE - 2, 4);  // reads past the end as 0
  EXPECT_EQ(frame_read(frame, FRAME_SIZE - 4), 3);
  EXPECT_EQ(frame_read(frame, FRAME_SIZE - 2), 0);
}
