// Pictures of views: the shape fitted to the image, the in-between views of a
// zoom animation, and the colour indices of every pixel.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "arith/extended.h"
#include "formats/reel_view.h"
#include "kernel/point_batch.h"

// The colour index of a point's outcome in a picture of the view: the
// kernel's, turned by the view's colour_turn where the point escaped.
inline std::uint8_t view_colour(const PointOutcome& outcome, std::uint8_t colour_turn) {
  return outcome.counter == 0 ? 0 : static_cast<std::uint8_t>(outcome.counter + colour_turn);
}

// A view whose rectangle has the image's shape: the centre stays and the
// shorter extent is widened, so that nothing is stretched. A view whose shape
// agrees with the image's to within a thousandth of a pixel is left as it is.
ReelView fit_view(const ReelView& view, int width, int height);

// The view at s (0 .. 1) of the way from a to b. The extents change
// geometrically (a constant zoom speed), the centre moves in step with the
// extent, so that the motion is a steady zoom about one fixed point at every
// scale, the iteration limit changes geometrically and the perturbation
// linearly. s = 0 gives a and s = 1 gives b exactly.
ReelView interpolate_views(const ReelView& a, const ReelView& b, double s);

// The arguments the explorer's renderer gets for this view in a viewport of
// width x height pixels: the point of the top-left pixel and the steps.
struct PixelMapping {
  double x_left;
  double x_step;  // added per column
  double y_top;
  double y_step;  // subtracted per row
};
PixelMapping pixel_mapping(const ReelView& view, int width, int height);

// The coordinates of a width x height grid of samples, summed step by step
// as render_picture sums them, from the picture's left edge and top: every
// column's x, and the y of `count` rows from row `first_row` on.
struct SampleGrid {
  PixelMapping map;
  std::vector<Extended> columns, rows;
};
SampleGrid sample_grid(const ReelView& view, int width, int height, long first_row, std::size_t count);

// Whether the view and its picture of width x height pixels stay within the
// doubles: its centre, its extents, the edges and the steps. Corners near the
// largest double can give an infinite extent or edge, which draws as nothing
// but two colours.
bool view_is_finite(const ReelView& view, int width, int height);

// Colour index of every pixel, row 0 at the top, each computed by the
// explorer's point kernel (no block guessing). Pixel (k, r) is the point
// the explorer computes there: x_left with x_step added k times, y_top with
// y_step taken r times, each sum in the extended format.
// Rows are handed out in order to `threads` threads (the caller's among
// them), so neighbouring rows run side by side; rows_done, when
// given, counts finished rows for a progress display.

// The same picture band by band, for pictures too large to hold whole: the
// rows of each band are those render_picture gives. Bands go down the
// picture (a band may start past where the last one ended, never above it).
class PictureRows {
 public:
  PictureRows(const ReelView& view, int width, int height);
  // Rows first .. first + count - 1 into out, count x width bytes.
  void render(int first, int count, int threads, std::atomic<long>* rows_done, std::uint8_t* out);

 private:
  int width_;
  PointInputs in_;
  std::uint8_t colour_turn_;
  Extended y_step_ = 0, next_y_ = 0;  // next_y_: the coordinate of row next_row_
  int next_row_ = 0;
  std::vector<Extended> columns_;
  std::vector<Extended> rows_;
};

std::vector<std::uint8_t> render_picture(const ReelView& view, int width, int height, int threads,
                                         std::atomic<long>* rows_done = nullptr);
