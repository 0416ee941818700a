// --dive: one more keyframe past the last, a deep view at the nucleus of the
// lowest-period minibrot inside the last keyframe's view. The step to it is a
// step like any other: the renderer interpolates it (a steady zoom about the
// nucleus, which stays in its place, from the last view's half width to the
// dive's), lists it and shares it out.
#pragma once

#include <string>

#include <vector>

#include "formats/keyframe_reader.h"
#include "pictures/sequence.h"

// Appends to file the dive's keyframe: for `dive` "nucleus" framed so that
// the minibrot fills the picture, otherwise at the half width `dive` (a
// positive decimal below the last view's), in the last view's shape and
// orientation, coloured by its map. 0, or the run's exit status with
// `error` said: of bad usage when there is no keyframe, the last has a
// perturbation or the width is not below its half width; of a failure when
// no nucleus is found.
//
// Deeper than the minibrot (framed to fill the picture) the dive would show
// its inside alone: it goes on along the boundary instead (see
// walk_boundary), and `knots` give the step's limit, which grows with the
// iterations met on the way; empty when the limit is geometric from the last
// key's to the dive's (64 times the period at the nucleus).
// The walk runs on `threads` threads.
int append_dive(const std::string& dive, int threads, KeyframeFile& file, std::vector<StepLimit>& knots,
                std::string& error);
