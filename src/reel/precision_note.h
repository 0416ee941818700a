// Pictures past the precision limit: so deep that neighbouring pixels are
// one point of the plane, so that a picture grows flat patches and at last
// shows a single colour. A run says which of its pictures these are, and
// what they cost, before it spends hours on them.
#pragma once

#include <string>
#include <vector>

#include "formats/reel_view.h"
#include "pictures/sequence.h"

// True when two neighbouring pixels (or samples) of a width x height picture
// of the view are the same point: adding one pixel's step to the coordinate
// of the picture's far edge leaves it unchanged, in the extended format in
// which the renderer walks its rows and columns.
bool pixels_merge(const ReelView& view, int width, int height);

// Those of the pictures `numbers` that are past the limit.
std::vector<long> pictures_past_precision(const Sequence& sequence, const std::vector<long>& numbers, int width,
                                          int height);

// "541-600", "3, 7-9": the numbers as ranges, in the order given.
std::string number_ranges(const std::vector<long>& numbers);

// "frames 541-600 are past the precision limit: ...", for the pictures `past`.
std::string precision_limit_note(bool stills, const std::vector<long>& past);

// "frames 541-600 take the deep path: ...", for the pictures `deep`.
std::string deep_path_note(bool stills, const std::vector<long>& deep);

// How long the run of the pictures `numbers` will take and how much of that
// goes to those `past` the limit, judged from each picture's estimated work
// (see estimate_iterations) and the time a small copy of the costliest
// picture takes on `threads` threads; width x height are the samples of a
// picture.
std::string time_to_come_note(const Sequence& sequence, const std::vector<long>& numbers, const std::vector<long>& past,
                              const std::vector<double>& work, int width, int height, int threads);
