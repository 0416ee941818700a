// The command line of zoomreel-render: its options, their reading and the
// --help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int MAX_SIDE = 16384;            // pixels on either side of a picture
inline constexpr long MAX_PIXELS = 1L << 28;      // pixels in a picture
inline constexpr long MAX_FRAMES = 1000000;       // --frames
inline constexpr long MAX_SEQUENCE = 10000000;    // pictures in a run

struct ReelOptions {
  std::string parameter_file;
  int width = 1280;
  int height = 960;
  long frames = 0;  // frames from one keyframe to the next, both included; 0: the keyframes' stills
  bool range = false;
  long range_first = 0;  // with range: the frames to render, from 1, both included
  long range_last = 0;
  std::string out_dir = ".";
  std::string video;  // when set: assemble the frames into this file with ffmpeg
  int fps = 30;
  bool write_map = false;
  bool force = false;
  int threads = 0;  // 0: one per core
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name. On a bad option returns
// nothing and says why in error.
std::optional<ReelOptions> parse_reel_options(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string reel_usage(const std::string& program);
