// What the renderer's tests share: files in a test's directory, keyframe
// entries as the explorer writes them, the tool run as a user runs it, and
// PNGs read back.
#pragma once

#include <png.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "explore/keyframe.h"
#include "explorer_view.h"
#include "reel/reel.h"
#include "temp_dir.h"
#include "view/view_state.h"

namespace reel_test {

// A file in the test's directory.
inline std::string in(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

inline std::string entry_for(const ExplorerView& v, int number) {
  view_state = ViewState{};
  set_view_state(v);
  return keyframe_entry(number);
}

inline double ulp(double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); }

// Runs the tool as a user would, with the given arguments.
inline int run(std::vector<std::string> args) { return run_reel(args); }

// Decodes a PNG to 8-bit RGB.
inline std::vector<std::uint8_t> decode_png(const std::string& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

// Three keyframes as a zoom a user makes: the whole set (diameter 7.5), a
// little closer (5), and far into the seahorse valley (0.005).
inline std::string zoom_entries() {
  return entry_for({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0}, 1) +
         entry_for({{0.0, 0.0, -2.0, -1.5, 0.0, 0.0}, 100.0}, 2) +
         entry_for({{-0.7436, 0.1318, -0.002, -0.0015, 0.0, 0.0}, 1000.0}, 3);
}

// The palette colours of the pictures in a folder, read back from PNG.
inline std::vector<std::uint8_t> rgb_of(const std::string& path, int& width, int& height) {
  return decode_png(read_bytes(path), width, height);
}

}  // namespace reel_test
