// The pictures of a run rendered into its output folder: stills in bands
// straight to their files, frames (and the stills with the explorer's
// pixels) each held whole, by whichever path each picture takes, with the
// progress bar where it is shown.
#pragma once

#include <vector>

#include "pictures/sequence.h"
#include "reel/colour_map.h"
#include "reel/options.h"
#include "reel/run_report.h"

struct DeepFrame;

// The deep frame of picture `number` at the run's samples, where it is drawn
// from a deep entry.
bool deep_picture_frame(const ReelOptions& options, const Sequence& sequence, long number, DeepFrame& frame);

// Renders the pictures `numbers` into the output directory, each coloured by
// its key's map of `maps`; `past` are those past the precision limit, whose
// time to come is said first; `shown`: the progress bar is drawn.
Ending render_pictures(const ReelOptions& options, const Sequence& sequence, const std::vector<long>& numbers,
                       const std::vector<ColourMap>& maps, const std::vector<long>& past, bool shown);
