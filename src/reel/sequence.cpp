/*
 * Places numbered pictures along the path through the keyframes, by index arithmetic alone, and
 * names their files so that they sort in picture order.
 */
#include "reel/sequence.h"

#include <algorithm>
#include <cstdio>

#include "reel/picture.h"

namespace {

int digits_of(long value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

}  // namespace

long sequence_length(long keyframes, long frames) {
  if (keyframes <= 0) return 0;
  if (frames == 0) return keyframes;
  return (keyframes - 1) * (frames - 1) + 1;
}

ReelView sequence_view(const std::vector<ReelView>& keys, long frames, long index) {
  if (frames == 0 || keys.size() == 1) return keys[static_cast<std::size_t>(index - 1)];
  const long steps = frames - 1;
  const long position = index - 1;
  long segment = position / steps;
  // The last picture would start a segment past the last pair of keys, so it becomes the end of
  // the final one. With 3 keys and 5 frames, index 9 gives position 8, segment 2 cut to 1, within
  // 4: a fraction of exactly 1.
  if (segment >= static_cast<long>(keys.size()) - 1) segment = static_cast<long>(keys.size()) - 2;
  const long within = position - segment * steps;
  return interpolate_views(keys[static_cast<std::size_t>(segment)], keys[static_cast<std::size_t>(segment + 1)],
                           static_cast<double>(within) / static_cast<double>(steps));
}

int frame_digits(bool stills, long total) { return std::max(stills ? 4 : 5, digits_of(total)); }

std::string sequence_file_name(bool stills, long index, long total) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%0*ld.png", stills ? "keyframe" : "frame", frame_digits(stills, total), index);
  return name;
}
