// What pictures ask of the renderer, known before they are rendered: the
// iterations of a sample of their points, for the time-left estimate.
#pragma once

#include <vector>

#include "reel/keyframes.h"
#include "reel/sequence.h"

// The iterations a picture of width x height pixels of the view takes,
// estimated from a grid of at most 32 x 24 of its points (each counted with
// one more, for the cost of a point beyond its iterations), scaled to all its
// pixels.
double estimate_iterations(const ReelView& view, int width, int height);

// The same for each of the sequence's pictures `numbers`, shared out among
// `threads` threads.
std::vector<double> estimate_iterations(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                        int height, int threads);
