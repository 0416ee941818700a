#pragma once
// Deep pictures keep their reference orbit and table whole in memory: a run
// whose deep picture cannot fit is refused before anything is written.

#include <vector>

#include "pictures/sequence.h"
#include "reel/options.h"
#include "reel/run_report.h"

// The run's ending when one of the pictures numbered needs more memory for
// its deep reference orbit and table than the machine has (or the process's
// address-space limit allows), after saying which, how much, and the largest
// limit that would fit; nothing when every one fits.
Ending refuse_deep_beyond_memory(const ReelOptions& options, const Sequence& sequence,
                                 const std::vector<long>& numbers);
