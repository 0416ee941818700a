// Assembling the frames of a run into a video with ffmpeg.
#pragma once

#include <string>

#include "reel/options.h"

// Whether an executable file of this name is in a directory of the PATH.
bool program_on_path(const std::string& name);

// Why the video cannot be written where it is to go (its folder is missing,
// not a folder or not writable), or empty.
std::string video_folder_problem(const std::string& video);

// Runs ffmpeg over the `total` numbered frames in options.out_dir to make
// options.video: written beside it, checked (ffmpeg's status and messages,
// and the frames that ffprobe counts in it), then renamed to its name. The
// message for the user when it could not be made (the unfinished file is
// removed), or empty.
std::string assemble_video(const ReelOptions& options, long total);
