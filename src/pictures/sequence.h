// The pictures of a run: their numbers, the view of each, and their file names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <optional>
#include "arith/extended.h"

#include "formats/deep_entry.h"
#include "formats/reel_view.h"

// A knot of a step's limit: at `way` along the step (0 .. 1, in the
// logarithm of the zoom, as the extents go) the limit is `limit`; between
// knots the limit is geometric, a constant ratio from frame to frame.
struct StepLimit {
  double way = 0;
  std::uint32_t limit = 1;
};

struct Sequence {
  bool stills = true;
  std::vector<ReelView> keys;    // the keyframes' views, fitted to the image's shape
  std::vector<long> numbers;     // stills: the picture number of each key (its entry's position)
  long frames_per_step = 0;      // animations by --frames: frames from one key to the next, both included
  std::vector<Extended> starts;  // animations by length: where each step starts along the way, the end last
  bool steady_colours = false;
  // Steady colours: the first steps whose frames, while their limit is less
  // than a turn of the palette (256) above the first keyframe's, are drawn at
  // their own limit in the colours of the first keyframe's (see
  // sequence_view).
  std::size_t rising_steps = 0;
  long last = 0;  // the highest picture number; animations number their frames 1 .. last
  // Per key, its view at any depth where its entry holds one (the deep path
  // draws it, and the steps to and from it, from these decimals, not from
  // `keys`).
  std::vector<std::optional<DeepEntry>> deep;
  // The last step's limit by knots, where it is a dive that found its way
  // level by level (empty: geometric from key to key, as every step's).
  std::vector<StepLimit> last_step_limits;
};

// How a keyframe's picture lies against the first keyframe's: each of its
// signed half extents of the other sign turns the picture over on that axis
// (both: half a turn, as a view set from corners in the other order is).
enum class KeyTurn { none, left_right, top_bottom, half_turn };

// Gives every key the orientation of the first (the first key with a
// non-zero extent on that axis), so that an animation does not flip over
// between two frames; returns how each key lay before.
std::vector<KeyTurn> orient_like_first(std::vector<ReelView>& keys);

// One still per keyframe, numbered by entry position.
Sequence still_sequence(std::vector<ReelView> keys, std::vector<long> numbers);

// frames - 1 frames per step between keyframes plus the last keyframe.
Sequence spaced_animation(std::vector<ReelView> keys, long frames, bool steady_colours);

// total frames (2 or more) spread evenly along the way through the keyframes:
// a step that zooms is as long as the natural logarithm of its zoom ratio, so
// that consecutive frames of a zoom differ in size by one ratio however the
// keyframes are spaced; a step whose centre (a pan) or perturbation travels
// further, in view widths, than that logarithm is as long as that travel; a
// step between keys of one view that differ only in their limit is as long
// as the logarithm of the limits' ratio. Steps of no length at all (keys
// alike) get an even share when the whole way has no length.
Sequence timed_animation(std::vector<ReelView> keys, long total, bool steady_colours);

// The frames an animation of the given length has at fps frames per second.
long frames_for_seconds(double seconds, int fps);

// Whether picture `number` is part of the sequence (stills leave out the
// numbers of skipped entries).
bool sequence_has(const Sequence& sequence, long number);

// The key that picture `number` belongs to: a still's own key, a frame's the
// key its step starts from (the last frame ends the last step and takes the
// key that step starts from).
std::size_t sequence_key(const Sequence& sequence, long number);

// How far along its step (from sequence_key's key to the next) picture
// `number` is: 0 .. 1; 0 for stills and for a sequence of one key.
double sequence_step_fraction(const Sequence& sequence, long number);

// The view of picture `number`. With steady colours a frame's limit leaves
// the first keyframe's remainder modulo 256 (steady_limit), so that a point
// has one colour in every frame; but from the first frame, until the limit
// the keyframes ask for has risen a turn of 256 above the first one's (or
// falls below it), a frame has the very limit asked for, its colours turned
// to the first keyframe's (colour_turn): the limit then grows as the keys'
// limits do, where a limit held until it could jump by 256 would fill large
// black areas in one frame.
ReelView sequence_view(const Sequence& sequence, long number);

// The limit nearest `wanted` that leaves the same remainder modulo 256 as
// `first` (counts of 0 standing for 65536), within 1 .. 65536: a point that
// escapes after the same number of iterations then has the same colour at
// either limit.
std::uint16_t steady_limit(std::uint16_t wanted, std::uint16_t first);

// Digits of the picture numbers in a sequence whose highest number is `last`:
// at least 4 for stills and 5 for frames, more when the numbers need them.
int frame_digits(bool stills, long last);

// File name of picture `number` in a sequence whose highest number is `last`.
std::string sequence_file_name(bool stills, long number, long last);

// The number of a frame's file name "frame-<digits>.png" of any length, or 0
// for another name.
long frame_file_number(const std::string& name);
