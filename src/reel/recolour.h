// --recolour DIR: the pictures of a folder of raw data (--raw), coloured
// again through a colour map without iterating.
#pragma once

#include "reel/options.h"

// Colours every raw file of options.recolour into a PNG of the same name in
// options.out_dir: through options.map_file or the explorer's palette, by
// whole counts (the very bytes the run that wrote the raw data gives at one
// sample a pixel) or with options.smooth by the continuous count. The exit
// status (0, EXIT_REEL_FAILED or EXIT_REEL_USAGE), after saying what went
// wrong.
int run_recolour(const ReelOptions& options);
