// How the steps of a zoomreel-render run speak and how they end.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* REEL_PROGRAM = "zoomreel-render";

// Every message goes out through here, its unprintable bytes escaped: names
// and lines of a file may hold anything.
void report(const std::string& message);

// What a step of the run comes to: nothing when the run goes on, otherwise
// the status it ends with.
using Ending = std::optional<int>;
