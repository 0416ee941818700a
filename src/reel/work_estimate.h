// What pictures ask of the renderer, known before they are rendered: the
// iterations of a sample of their points, for the time-left estimate.
#pragma once

#include <vector>

#include "formats/reel_view.h"
#include "pictures/sequence.h"

// The iterations a picture of width x height pixels of the view takes,
// estimated from a grid of at most columns x rows of its points (each counted
// with one more, for the cost of a point beyond its iterations), scaled to
// all its pixels.
double estimate_iterations(const ReelView& view, int width, int height, int columns = 32, int rows = 24);

// How the renderer makes each picture of a run, as far as its cost goes.
struct PictureWork {
  int width = 0;  // pixels
  int height = 0;
  int samples = 1;        // per side of a pixel
  bool adaptive = false;  // every sample only where the colour changes (see adaptive_picture)
};

// The iterations the renderer performs for a picture of the view made as
// `how` says: every sample's, or with adaptive supersampling the first
// pass's and those of the samples of the pixels it refines (which a grid of
// small patches of the first pass tells).
double estimate_picture_work(const ReelView& view, const PictureWork& how);

// The same for each of the sequence's pictures `numbers`, shared out among
// `threads` threads. A long run looks at fewer points of each picture, so
// that the estimate takes about as long as rendering a few of them.
std::vector<double> estimate_iterations(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                        int height, int threads);

// The order in which a run's pictures 0 .. count - 1 are estimated while it
// renders: the first and the last, then halving the gaps between those
// estimated, at most `most` of them; the rest are judged from their
// neighbours.
std::vector<long> estimate_order(long count, long most);
