// Where a dive goes once it is deeper than any minibrot in sight: a point
// that stays beside the set's boundary at every scale, found by walking
// down level by level. Each level is a small picture of the current view by
// the deep path; its escaping sample that took the most iterations (the one
// nearest the boundary, as far as the picture can tell) is the centre of the
// next level, 1/256 as wide. The last centre is the dive's point: at every
// level's width it lies within the next level's view of a sample beside the
// boundary, so no picture on the way is all outside or all inside.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "deep/deep_view.h"

// One level of the walk: the natural logarithm of its half width, and the
// limit its picture was drawn at.
struct WalkLevel {
  double log_width = 0;
  std::uint32_t limit = 1;
};

struct BoundaryWalk {
  DeepFrame end;                  // centred on the point, half width `width`, the last level's limit
  std::vector<WalkLevel> levels;  // from the start's width down to `width`
};

// The levels' width ratio and the samples a side of their pictures.
inline constexpr int WALK_LEVEL_BITS = 3;
inline constexpr int WALK_SAMPLES = 32;

// Each level's limit, in the iterations its typical escaping sample took.
inline constexpr long WALK_LIMIT_PER_ITERATION = 8;

// How many times a level's limit may be multiplied by 4 where more than an
// eighth of its samples do not escape.
inline constexpr int WALK_LIMIT_TRIES = 2;

// The walk from the frame `from` (its centre, half width and limit) down to
// the half width `width` (below the frame's). The limit grows with the
// iterations met: each level's is at least WALK_LIMIT_PER_ITERATION times the
// median of the iterations that the escaping samples of the level before
// took (at most MOST_DEEP_LIMIT), never less than the level before's; and
// where more than an eighth of a level's samples do not escape, it is
// multiplied by 4 (up to WALK_LIMIT_TRIES times) as long as that lets a
// quarter of those escape: they needed more iterations, not the set's inside. False
// with `error` said when a level's picture holds no escaping sample.
// Each level's samples are shared out over `threads` threads.
bool walk_boundary(const DeepFrame& from, mpfr_srcptr width, int threads, BoundaryWalk& walk, std::string& error);
