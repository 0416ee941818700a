// The explorer's palette in 8-bit channels, and the colour-map files that
// the keyframe entries name ("colors=@zoomreel.map"): written as the
// explorer's palette, read back to colour the pictures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "formats/keyframe_reader.h"
#include "formats/rgb_palette.h"
#include "reel/files.h"

inline constexpr const char* COLOUR_MAP_FILE = "zoomreel.map";

// Red, green, blue of each of the 256 colour indices, 0..255.
using ColourMap = RgbPalette;

// 256 entries of red, green, blue, 0..255: each 6-bit intensity of the
// explorer's palette scaled by intensity_8bit, as its window shows it.
ColourMap palette_8bit();

// The map's text: 256 lines "R G B", entry 0 first, lines ending in CR LF
// like those of the parameter file.
std::string colour_map_text();

// Writes the map to path. An existing file is left alone unless replace is
// set; a replaced map is swapped in whole, never left half written.
Outcome write_colour_map(const std::string& path, bool replace);

// Reads a map's text: exactly 256 lines of three whole numbers 0..255
// separated by spaces or tabs, lines ending in LF or CR LF (the last line's
// end may be missing), then nothing but blank lines. A UTF-8 byte-order mark
// at the start is skipped. Anything else fails with a message naming `name`
// and the line ("zoomreel.map:12: ...").
Outcome parse_colour_map(std::string_view text, const std::string& name, ColourMap& colours);

// Reads the map file at path (a regular file, opened without blocking).
Outcome read_colour_map(const std::string& path, ColourMap& colours);

// Whether an entry's map name stays in the parameter file's folder: not
// empty, no path separator, not "." or "..".
bool map_name_is_local(std::string_view name);

// The colour map of each keyframe of file, read from parameter_file: the map
// of map_file for all when it is given, otherwise the file that the entry
// names beside the parameter file, and the explorer's palette where there is
// no such file. An entry naming a map elsewhere ("../x.map"), or a map that
// cannot be read or is no map, fails with the entry's line or the map's.
// note says which entries name a map other than zoomreel.map that is not
// there, and so take the explorer's palette; it is empty when all is found.
Outcome colour_maps_of(const std::string& parameter_file, const std::string& map_file, const KeyframeFile& file,
                       std::vector<ColourMap>& maps, std::string& note);
