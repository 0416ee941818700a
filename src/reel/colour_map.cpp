#include "reel/colour_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kernel/palette_table.h"

ColourMap palette_8bit() {
  const Palette palette = compute_palette();
  ColourMap scaled{};
  // The three channels of an index lie side by side: index 10 has its red, green and blue at 30,
  // 31 and 32.
  for (std::size_t i = 0; i < scaled.size(); ++i) scaled[i] = intensity_8bit(palette.rgb[i]);
  return scaled;
}

std::string colour_map_text() {
  const auto colours = palette_8bit();
  std::string text;
  for (std::size_t entry = 0; entry < 256; ++entry) {
    text += std::to_string(colours[entry * 3]) + " " + std::to_string(colours[entry * 3 + 1]) + " " +
            std::to_string(colours[entry * 3 + 2]) + "\r\n";
  }
  return text;
}

Outcome write_colour_map(const std::string& path, bool replace) {
  const std::string text = colour_map_text();
  if (replace) return replace_file(path, text);
  const Outcome result = create_new_file(path, text);
  if (!result.ok() && file_exists(path)) {
    return Outcome::failed(result.message() + "; give --force to replace it", result.error());
  }
  return result;
}

namespace {

// One line's three channels; false unless the line is exactly three whole
// numbers 0..255 with blanks around and between them.
bool read_channels(std::string_view line, std::uint8_t* rgb) {
  std::size_t i = 0;
  const auto blank = [&] { return i < line.size() && (line[i] == ' ' || line[i] == '\t'); };
  for (int channel = 0; channel < 3; ++channel) {
    const std::size_t before = i;
    while (blank()) ++i;
    if (channel > 0 && i == before) return false;
    int value = 0, digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      value = value * 10 + (line[i++] - '0');
      // Checked at each digit, so value cannot overflow however long the number is. "256" fails by
      // its value and "0255" by its fourth digit, while "007" passes as 7.
      if (++digits > 3 || value > 255) return false;
    }
    // An empty line, a minus sign or a missing channel ends up here.
    if (digits == 0) return false;
    rgb[channel] = static_cast<std::uint8_t>(value);
  }
  while (blank()) ++i;
  return i == line.size();
}

bool blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

Outcome parse_colour_map(std::string_view text, const std::string& name, ColourMap& colours) {
  // An editor may begin a file with a byte-order mark; it is no part of the map.
  constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
  if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) text.remove_prefix(BYTE_ORDER_MARK.size());
  ColourMap read{};
  std::size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++line_number;
    if (line_number > 256) {
      // Blank lines after the last colour are only the file's end.
      if (blank_line(line)) continue;
      return Outcome::failed(name + ":" + std::to_string(line_number) +
                             ": a colour map has 256 lines, one per colour index, and this one goes on");
    }
    if (!read_channels(line, &read[static_cast<std::size_t>(line_number - 1) * 3])) {
      return Outcome::failed(name + ":" + std::to_string(line_number) +
                             ": wants \"R G B\", three whole numbers from 0 to 255, not \"" +
                             std::string(line.substr(0, 80)) + "\"");
    }
  }
  if (line_number < 256) {
    return Outcome::failed(name + ":" + std::to_string(line_number + 1) + ": the map ends after " +
                           std::to_string(line_number) + " colours; a colour map has 256 lines, one per colour index");
  }
  colours = read;
  return {};
}

Outcome read_colour_map(const std::string& path, ColourMap& colours) {
  std::string text;
  if (const Outcome read = read_whole_file(path, text); !read.ok()) return read;
  return parse_colour_map(text, path, colours);
}

// A NUL is refused too, as the path is later passed on as a C string, which would end there.
bool map_name_is_local(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

namespace {

// "entry 4", "entries 1 and 2", "entries 1, 4 and 6-9": places in the file, rising.
std::string entry_places(const std::vector<long>& places) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < places.size();) {
    std::size_t j = i;
    while (j + 1 < places.size() && places[j + 1] == places[j] + 1) ++j;
    if (j == i + 1) j = i;  // two in a row are named one by one
    runs.push_back(std::to_string(places[i]) + (j > i ? "-" + std::to_string(places[j]) : ""));
    i = j + 1;
  }
  std::string text = places.size() == 1 ? "entry " : "entries ";
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) text += i + 1 == runs.size() ? " and " : ", ";
    text += runs[i];
  }
  return text;
}

}  // namespace

Outcome colour_maps_of(const std::string& parameter_file, const std::string& map_file, const KeyframeFile& file,
                       std::vector<ColourMap>& maps, std::string& note) {
  maps.clear();
  note.clear();
  if (!map_file.empty()) {
    ColourMap map{};
    if (const Outcome read = read_colour_map(map_file, map); !read.ok()) return read;
    maps.assign(file.keyframes.size(), map);
    return {};
  }
  // Most files name one map in every entry: each is read once.
  struct Known {
    std::string name;
    ColourMap map;
    bool missing;              // no such file: the explorer's palette
    std::vector<long> places;  // the entries that name it
  };
  std::vector<Known> read_maps;
  for (const Keyframe& keyframe : file.keyframes) {
    const std::string& name = keyframe.colour_map;
    const auto known = std::find_if(read_maps.begin(), read_maps.end(), [&](const auto& m) { return m.name == name; });
    if (known != read_maps.end()) {
      maps.push_back(known->map);
      known->places.push_back(keyframe.position);
      continue;
    }
    // The name comes from the file: it may lead only to a file beside it.
    if (!map_name_is_local(name)) {
      return Outcome::failed(parameter_file + ":" + std::to_string(keyframe.line + 2) + ": colors=@" + name +
                             " names a colour map outside the parameter file's folder; an entry's map is read only "
                             "from beside the parameter file (a bare file name), and --map FILE names one anywhere");
    }
    const std::string path = join_path(directory_of(parameter_file), name);
    ColourMap map = palette_8bit();
    struct stat info {};
    const bool missing = stat(path.c_str(), &info) != 0 && errno == ENOENT;
    if (!missing) {
      if (const Outcome read = read_colour_map(path, map); !read.ok()) return read;
    }
    read_maps.push_back({name, map, missing, {keyframe.position}});
    maps.push_back(map);
  }
  // A missing zoomreel.map is the usual case (the explorer never writes one)
  // and the explorer's palette is what it would hold. Any other name that
  // is not there is likely misspelt: the run goes on, and says so.
  for (const Known& known : read_maps) {
    if (!known.missing || known.name == COLOUR_MAP_FILE) continue;
    if (!note.empty()) note += "; ";
    note += "there is no colour map " + join_path(directory_of(parameter_file), known.name) + ": " +
            entry_places(known.places) + " (colors=@" + known.name + ") " + (known.places.size() == 1 ? "is" : "are") +
            " coloured with the explorer's palette";
  }
  return {};
}
