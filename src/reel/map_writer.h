// --write-map: the colour map the entries name, written beside the
// parameter file.
#pragma once

#include "reel/options.h"

// Writes the explorer's palette as the map beside options.parameter_file
// (refused where that name leads into another folder); returns the exit
// status, after saying what was written or why not.
int write_map(const ReelOptions& options);
