// The viewport: the rectangle of the frame in which the picture is drawn.
#pragma once

#include <cstdint>

// Sets the viewport fields from a requested width (greater than 5, less than
// 321): height in the screen's 320 : 200 proportion, all four even, centred to
// within two pixels. Clears every pixel outside it and requests a redraw.
void set_viewport_size(double width);

// The rectangle set_viewport_size last stored, kept apart from the viewport
// fields so that a check can tell when something else has changed them.
struct StoredViewport {
  std::int16_t left = 0, top = 0, width = 0, height = 0;
  int times = 0;  // how many rectangles have been stored since the record was cleared
  bool operator==(const StoredViewport&) const = default;
};

const StoredViewport& stored_viewport();

// Forgets every rectangle stored so far (for a fresh session in one process).
void clear_stored_viewport();
