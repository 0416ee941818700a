// The display memory of the 320 x 200, 256-colour mode: one colour index per
// pixel, row 0 at the top, column 0 at the left, offset x + 320 * y.
//
// The display is scanned out by another thread while the program writes it,
// as the adapter read its memory while the CPU wrote it, so every access is a
// relaxed atomic byte access (a plain move on x86). Offsets outside the frame
// read as colour 0 and are never written: nothing outside these bytes is
// touched, whatever rectangle the caller asks for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "arith/portable.h"

inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 200;
inline constexpr long FRAME_SIZE = FRAME_WIDTH * FRAME_HEIGHT;

struct Frame {
  std::array<std::uint8_t, FRAME_SIZE> bytes{};
};

inline bool frame_holds(long offset) { return offset >= 0 && offset < FRAME_SIZE; }

inline std::uint8_t frame_read(const Frame& frame, long offset) {
  if (!frame_holds(offset)) return 0;
  return relaxed_load(frame.bytes[static_cast<std::size_t>(offset)]);
}

inline void frame_write(Frame& frame, long offset, std::uint8_t colour) {
  if (!frame_holds(offset)) return;
  relaxed_store(frame.bytes[static_cast<std::size_t>(offset)], colour);
}

// Moves count bytes from source to destination, correct when the two ranges
// overlap (each byte ends up where a move through a temporary copy would put
// it). Source bytes outside the frame read as 0, destination bytes outside it
// are dropped.
inline void frame_move(Frame& frame, long destination, long source, long count) {
  if (count <= 0 || destination == source) return;
  if (frame_holds(destination) && frame_holds(source) && count <= FRAME_SIZE - destination &&
      count <= FRAME_SIZE - source) {
    // Both runs inside the frame, as every move of the pan is: the same bytes
    // without a test of each offset.
    std::uint8_t* const to = frame.bytes.data() + destination;
    std::uint8_t* const from = frame.bytes.data() + source;
    auto move = [&](long i) { relaxed_store(to[i], relaxed_load(from[i])); };
    if (destination < source) {
      for (long i = 0; i < count; ++i) move(i);
    } else {
      for (long i = count - 1; i >= 0; --i) move(i);
    }
    return;
  }
  if (destination < source) {
    for (long i = 0; i < count; ++i) frame_write(frame, destination + i, frame_read(frame, source + i));
  } else {
    for (long i = count - 1; i >= 0; --i) frame_write(frame, destination + i, frame_read(frame, source + i));
  }
}

inline void frame_fill(Frame& frame, std::uint8_t colour) {
  for (long i = 0; i < FRAME_SIZE; ++i) frame_write(frame, i, colour);
}

// A plain copy of the frame's bytes, for a reader that wants a stable picture
// (the scan-out, a screenshot, a test).
inline std::array<std::uint8_t, FRAME_SIZE> frame_snapshot(const Frame& frame) {
  std::array<std::uint8_t, FRAME_SIZE> copy{};
  for (long i = 0; i < FRAME_SIZE; ++i) copy[static_cast<std::size_t>(i)] = frame_read(frame, i);
  return copy;
}
