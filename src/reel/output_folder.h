// The run's output folder and the video's: made, checked and cleared of
// what stopped runs left, before a picture is rendered.
#pragma once

#include <string>
#include <vector>

#include "pictures/sequence.h"
#include "reel/options.h"
#include "reel/run_report.h"

// What --video needs, found before any frame is rendered.
Ending check_video(const ReelOptions& options);

// The output directory, made where it is missing, writable and free of what
// stopped runs and other animations left there.
Ending prepare_output(const ReelOptions& options, const Sequence& sequence);

// Leaves out of numbers, in a share and unless --force, the pictures that
// are already complete in the output directory; false (after saying why)
// when a picture's name is held by something other than a file.
bool leave_out_complete(const ReelOptions& options, const Sequence& sequence, std::vector<long>& numbers);

// A picture, strip, still or video whose run was killed before it was
// renamed leaves its temporary file behind; once that run is gone, nobody
// will finish it. Removes those in dir, and says so.
void remove_leftovers(const std::string& dir);
