// The explorer's palette in 8-bit channels, and the colour-map file
// "zoomreel.map" that every keyframe entry names.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "reel/files.h"

inline constexpr const char* COLOUR_MAP_FILE = "zoomreel.map";

// 256 entries of red, green, blue, 0..255: each 6-bit intensity of the
// explorer's palette scaled by intensity_8bit, as its window shows it.
std::array<std::uint8_t, 768> palette_8bit();

// The map's text: 256 lines "R G B", entry 0 first, lines ending in CR LF
// like those of the parameter file.
std::string colour_map_text();

// Writes the map to path. An existing file is left alone unless replace is
// set; a replaced map is swapped in whole, never left half written.
FileResult write_colour_map(const std::string& path, bool replace);
