// zoomreel-render: the keyframes of a parameter file as pictures, a zoom
// animation between them, a video of it, and the colour map the entries name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reel/keyframes.h"

inline constexpr int EXIT_REEL_FAILED = 1;  // a picture, the map or the video could not be made
inline constexpr int EXIT_REEL_USAGE = 2;   // bad options, an unreadable or unusable parameter file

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

// Pictures in the sequence: one per keyframe for stills, otherwise
// frames - 1 per step between keyframes plus the last keyframe.
long sequence_length(long keyframes, long frames);

// The view of picture `index` (from 1) of the sequence, from the keyframes'
// views already fitted to the image's shape.
ReelView sequence_view(const std::vector<ReelView>& keys, long frames, long index);

// File name of picture `index` (from 1) in a sequence of `total`.
std::string sequence_file_name(bool stills, long index, long total);

// The whole tool; returns the exit status. Messages go to standard error.
int run_reel(const std::vector<std::string>& args);
