// Assembling the frames of a run into a video with ffmpeg.
#pragma once

#include <string>

#include "reel/options.h"

// Whether an executable file of this name is in a directory of the PATH.
bool program_on_path(const std::string& name);

// Runs ffmpeg over the `total` numbered frames in options.out_dir to make
// options.video; waits for it. The message for the user when it could not
// be made, or empty.
std::string assemble_video(const ReelOptions& options, long total);
