// The plan of an exponential strip (see zoom_strip.h): for the frames of
// one step of a steady zoom, the point F they are scaled about, the rings'
// step and the columns around them, the strip's limit, and the rows the
// frames need and hold at once; and where one frame's samples lie about F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arith/extended.h"
#include "formats/reel_view.h"

// Rows are computed in aligned chunks of this many, in tiles of a chunk's
// rows that fill what lies inside the set from its edge.
inline constexpr long STRIP_CHUNK_ROWS = 32;
// Chunks computed ahead of the frames, the way the zoom goes.
inline constexpr long STRIP_AHEAD_CHUNKS = 4;

// The most bytes the rows held at once may take.
inline constexpr std::size_t STRIP_MOST_BYTES = std::size_t{3} << 30;

// The geometry of a strip for the frames of one step of a zoom.
struct StripGeometry {
  Extended fixed_x = 0, fixed_y = 0;  // F, the point every frame is scaled about
  long angles = 0;                    // M: samples per ring
  double ring_step = 0;               // h: from one ring's ln radius to the next
  // The column of the directions 2 pi k / K (k = 0 .. K), rising from 0 to
  // M: columns are as close together around a ring as the frames' farthest
  // samples in that direction need.
  std::vector<double> column_at;
  double column_of(double angle) const;  // the column of a direction, 0 .. 2 pi, between those of column_at
  double inner_share = 0;                // the inner disc's radius as a share of a frame's reach
  std::uint32_t limit = 0;               // the strip's limit: the highest of its frames' (1 .. 65536)
  long rows_held = 0;                    // the most rows one frame needs, in whole chunks, and the chunks ahead
  long first_row = 0, last_row = 0;      // the rows the frames need, together
  ReelView reference{};                  // the first frame, whose samples' places in the strip are kept
};

// The plan for the frames `views` (in order along the step, at least one)
// of the step from key a to key b, each frame width x height pixels of
// n x n samples: nothing, with the reason in why, when they do not zoom
// steadily about one point within the doubles' reach, or when the strip
// would cost more than the frames drawn directly.
std::optional<StripGeometry> plan_strip(const ReelView& a, const ReelView& b, const std::vector<ReelView>& views,
                                        int width, int height, int n, std::string& why);

// Where a frame's samples lie about F: sample (i, j) of its n-times grid is
// the plane's point F + ((i - fx) sx, -(j - fy) sy), as the direct picture
// puts it (x_left + i sx, y_top - j sy).
struct FrameGeometry {
  double sx = 0, sy = 0;  // signed steps between samples, as pixel_mapping gives them at n times the size
  double fx = 0, fy = 0;  // F in sample units from the top-left sample
  double reach = 0;       // the farthest corner of the sample grid from F, in the plane
  double inner = 0;       // the inner disc's radius, in the plane
  long first_row = 0, last_row = 0;
};

// The geometry of frame `view`, width x height pixels of n x n samples,
// about F: its inner disc at inner_share of its reach, and (when ring_step
// is above 0) the rows of rings that step apart that it needs.
FrameGeometry frame_geometry(const ReelView& view, int width, int height, int n, Extended fixed_x, Extended fixed_y,
                             double inner_share, double ring_step);

// The chunk of STRIP_CHUNK_ROWS rows that row `row` (of either sign) is in.
long strip_chunk_of(long row);
