// The pictures of a run: how many, the view of each, and their file names.
#pragma once

#include <string>
#include <vector>

#include "export/keyframe_reader.h"

// Pictures in the sequence: one per keyframe for stills, otherwise
// frames - 1 per step between keyframes plus the last keyframe.
long sequence_length(long keyframes, long frames);

// The view of picture `index` (from 1) of the sequence, from the keyframes'
// views already fitted to the image's shape.
ReelView sequence_view(const std::vector<ReelView>& keys, long frames, long index);

// Digits of the picture numbers in a sequence of `total`: at least 4 for
// stills and 5 for frames, more when the total needs them.
int frame_digits(bool stills, long total);

// File name of picture `index` (from 1) in a sequence of `total`.
std::string sequence_file_name(bool stills, long index, long total);
