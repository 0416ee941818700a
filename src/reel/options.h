// The command line of zoomreel-render: its options, their reading and the
// --help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reel/shard.h"

inline constexpr int MAX_SIDE = 0x7FFFFFFF;              // pixels on either side of a still: the most PNG allows
inline constexpr int MAX_FRAME_SIDE = 16384;             // pixels on either side of an animation's frame
inline constexpr long MAX_PIXELS = 1L << 28;             // samples in a frame (frames are held whole)
inline constexpr long MAX_FRAMES = 1000000;              // --frames
inline constexpr long MAX_SEQUENCE = 10000000;           // pictures in a run
inline constexpr int MAX_SUPERSAMPLE = 8;                // --supersample
inline constexpr int DEFAULT_ANIMATION_SUPERSAMPLE = 2;  // samples per side of a frame's pixel unless asked
inline constexpr int DEFAULT_CRF = 18;                   // H.264 quality of --video unless asked

// How the frames of an animation are coloured.
enum class ReelColours {
  steady,    // every frame's limit leaves the first keyframe's remainder modulo 256
  explorer,  // every frame's limit as it grows, each frame in the explorer's colours for it
};

struct ReelOptions {
  std::string parameter_file;
  bool join = false;                // --join: put a still together from strips
  std::string join_file;            // with join: the still to write
  std::vector<std::string> strips;  // with --join: the strips, top first
  int width = 1280;
  int height = 960;
  int viewport = 0;    // --viewport: the explorer's viewport of this width (width x height its size); 0: square pixels
  long frames = 0;     // --frames: frames from one keyframe to the next, both included
  double seconds = 0;  // --seconds: the animation's length at fps; 0 with frames 0: the keyframes' stills
  bool rows = false;
  int rows_first = 0;  // with rows: the still's pixel rows to render, from 1, both included
  int rows_last = 0;
  bool range = false;
  long range_first = 0;  // with range: the pictures to render, by number, both included
  long range_last = 0;
  std::string shard_text;  // as given: K/N or slurm/N; empty for a run of every picture
  Shard shard;             // the share of the pictures it names (the whole run when shard_text is empty)
  bool list = false;       // print the pictures' views instead of rendering them
  ReelColours colours = ReelColours::steady;
  bool supersample_all = false;  // every sample of every pixel, rather than only where the colour changes
  bool smooth = false;           // colours by the continuous escape time (every sample of every pixel)
  bool strip = false;            // frames of a steady zoom made from one exponential strip per step
  bool raw = false;              // --raw: each picture's raw data (reel/raw_frames.h) beside its PNG
  bool raw_only = false;         // --raw-only: the raw data in place of the PNG
  std::string recolour;          // --recolour: the folder of raw data to colour into PNGs, no rendering
  int supersample = 0;  // samples per side of a pixel; 0: DEFAULT_ANIMATION_SUPERSAMPLE for animations, 1 for stills
  std::string out_dir = ".";
  std::string video;  // when set: assemble the frames into this file with ffmpeg
  int fps = 30;
  int crf = DEFAULT_CRF;
  std::string dive;      // --dive: a half width as given, or "nucleus"; empty for none
  std::string map_file;  // --map: the colour map of every picture, in place of those the entries name
  bool write_map = false;
  bool force = false;
  int threads = 0;  // 0: one per core
  bool quiet = false;
  bool help = false;
  bool version = false;

  bool animation() const { return frames > 0 || seconds > 0; }
  int samples() const { return supersample > 0 ? supersample : animation() ? DEFAULT_ANIMATION_SUPERSAMPLE : 1; }
};

// Reads the arguments after the program name. On a bad option returns
// nothing and says why in error.
std::optional<ReelOptions> parse_reel_options(const std::vector<std::string>& args, std::string& error);

// The --help text.
std::string reel_usage(const std::string& program);
