// The rules between zoomreel-render's options, once all are read: which
// may go together, and the limits that depend on more than one of them.
#pragma once

#include <string>
#include <vector>

#include "reel/explorer_still.h"
#include "reel/options.h"

// What --viewport takes, as its refusals say.
inline constexpr const char* VIEWPORT_WANTS = "an even width from 6 to 320, as the explorer's viewport has";
static_assert(MIN_VIEWPORT_WIDTH == 6 && MAX_VIEWPORT_WIDTH == 320);

// Whether the options read (their names as given, in order, in `given`) go
// together; false with the reason in error when they do not.
bool options_agree(const ReelOptions& options, const std::vector<std::string>& given, std::string& error);
