#include "reel/colour_map.h"

#include "render/palette_table.h"

std::array<std::uint8_t, 768> palette_8bit() {
  const Palette palette = compute_palette();
  std::array<std::uint8_t, 768> scaled{};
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

FileResult write_colour_map(const std::string& path, bool replace) {
  const std::string text = colour_map_text();
  if (replace) return replace_file(path, text);
  FileResult result = create_new_file(path, text);
  if (!result.ok && file_exists(path)) result.message += "; give --force to replace it";
  return result;
}
