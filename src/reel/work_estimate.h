// What pictures ask of the renderer, known before they are rendered: the
// iterations of a sample of their points, for the time-left estimate.
#pragma once

#include <vector>

#include "export/reel_view.h"
#include "reel/sequence.h"

// The iterations a picture of width x height pixels of the view takes,
// estimated from a grid of at most columns x rows of its points (each counted
// with one more, for the cost of a point beyond its iterations), scaled to
// all its pixels.
double estimate_iterations(const ReelView& view, int width, int height, int columns = 32, int rows = 24);

// The same for each of the sequence's pictures `numbers`, shared out among
// `threads` threads. A long run looks at fewer points of each picture, so
// that the estimate takes about as long as rendering a few of them.
std::vector<double> estimate_iterations(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                        int height, int threads);
