#include "pictures/sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arith/elementary.h"
#include "arith/extended.h"
#include "kernel/iteration_limit.h"
#include "pictures/picture.h"

namespace {

int digits_of(long value) {
  int digits = 1;
  while (value >= 10) value /= 10, ++digits;
  return digits;
}

// The length of the step from a to b along the way: the logarithm of its
// zoom ratio, or, when it is longer, the centre's travel in view widths (a
// pan, perhaps with a little zoom), or the perturbation's (a change of shape).
// Keys of one view that differ only in their limit are as far apart as the
// logarithm of the limits' ratio, so the limit grows over frames by one ratio
// a frame, as a zoom's size shrinks, instead of jumping between two frames.
// (Where the view changes too, its motion sets the pace, so a zoom keeps one
// speed through keyframes whatever their limits.)
Extended step_length(const ReelView& a, const ReelView& b) {
  Extended length = 0;
  const Extended size_a = extended_hypot(Extended{a.half_width}, Extended{a.half_height});
  const Extended size_b = extended_hypot(Extended{b.half_width}, Extended{b.half_height});
  if (size_a > 0 && size_b > 0 && ext::isfinite(size_a) && ext::isfinite(size_b)) {
    length = ext::fabs(extended_log(size_b / size_a));
  }
  const Extended width = 2 * ext::fmax(ext::fabs(Extended{a.half_width}), ext::fabs(Extended{b.half_width}));
  if (width > 0) {
    const Extended travel = extended_hypot(Extended{b.center_x} - a.center_x, Extended{b.center_y} - a.center_y);
    const Extended shape = extended_hypot(Extended{b.param_re} - a.param_re, Extended{b.param_im} - a.param_im);
    for (const Extended widths : {travel / width, shape / width}) {
      if (ext::isfinite(widths)) length = ext::fmax(length, widths);
    }
  }
  if (length == 0) {
    const Extended limit_a = Extended{static_cast<double>(effective_limit(a.limit))};
    const Extended limit_b = Extended{static_cast<double>(effective_limit(b.limit))};
    length = ext::fabs(extended_log(limit_b / limit_a));
  }
  return length;
}

// Whether a limit is within the turn of the palette that starts at the
// first keyframe's limit.
bool within_first_turn(long limit, long first) { return limit >= first && limit < first + 256; }

Sequence animation(std::vector<ReelView> keys, bool steady_colours) {
  Sequence sequence;
  sequence.stills = false;
  sequence.keys = std::move(keys);
  sequence.steady_colours = steady_colours;
  if (!sequence.keys.empty()) {
    // Up to and including the step that leads to the first key past the turn.
    const long first = effective_limit(sequence.keys[0].limit);
    while (sequence.rising_steps + 1 < sequence.keys.size()) {
      ++sequence.rising_steps;
      if (!within_first_turn(effective_limit(sequence.keys[sequence.rising_steps].limit), first)) break;
    }
  }
  return sequence;
}

}  // namespace

std::vector<KeyTurn> orient_like_first(std::vector<ReelView>& keys) {
  // The sign of each axis: that of the first key with a non-zero extent there.
  const auto sign_of = [&](double ReelView::*extent) -> int {
    for (const ReelView& key : keys) {
      if (key.*extent != 0.0) return std::signbit(key.*extent) ? -1 : 1;
    }
    return 0;
  };
  const int x_sign = sign_of(&ReelView::half_width), y_sign = sign_of(&ReelView::half_height);
  const auto turn = [](double& extent, int sign) {
    const bool other = extent != 0.0 && (std::signbit(extent) ? -1 : 1) != sign;
    if (other) extent = -extent;
    return other;
  };
  std::vector<KeyTurn> turns;
  for (ReelView& key : keys) {
    const bool x = turn(key.half_width, x_sign), y = turn(key.half_height, y_sign);
    turns.push_back(x && y ? KeyTurn::half_turn : x ? KeyTurn::left_right : y ? KeyTurn::top_bottom : KeyTurn::none);
  }
  return turns;
}

Sequence still_sequence(std::vector<ReelView> keys, std::vector<long> numbers) {
  Sequence sequence;
  sequence.keys = std::move(keys);
  sequence.numbers = std::move(numbers);
  sequence.last = sequence.numbers.empty() ? 0 : sequence.numbers.back();
  return sequence;
}

Sequence spaced_animation(std::vector<ReelView> keys, long frames, bool steady_colours) {
  Sequence sequence = animation(std::move(keys), steady_colours);
  sequence.frames_per_step = frames;
  sequence.last = (static_cast<long>(sequence.keys.size()) - 1) * (frames - 1) + 1;
  return sequence;
}

Sequence timed_animation(std::vector<ReelView> keys, long total, bool steady_colours) {
  Sequence sequence = animation(std::move(keys), steady_colours);
  sequence.last = total;
  std::vector<Extended> lengths;
  for (std::size_t k = 0; k + 1 < sequence.keys.size(); ++k) {
    lengths.push_back(step_length(sequence.keys[k], sequence.keys[k + 1]));
  }
  const bool no_way = std::all_of(lengths.begin(), lengths.end(), [](Extended l) { return l == 0; });
  Extended at = 0;
  for (const Extended length : lengths) {
    sequence.starts.push_back(at);
    at += no_way ? 1 : length;
  }
  sequence.starts.push_back(at);
  return sequence;
}

long frames_for_seconds(double seconds, int fps) {
  return std::max(2L, std::lround(seconds * static_cast<double>(fps)));
}

bool sequence_has(const Sequence& sequence, long number) {
  if (number < 1 || number > sequence.last) return false;
  if (!sequence.stills) return true;
  return std::binary_search(sequence.numbers.begin(), sequence.numbers.end(), number);
}

namespace {

// Where picture `number` is on the way: the key it starts from (a still's
// own key) and how far it is towards the next one.
struct Place {
  std::size_t step = 0;
  double s = 0;
};

Place place_of(const Sequence& sequence, long number) {
  const auto& keys = sequence.keys;
  if (sequence.stills) {
    const auto at = std::lower_bound(sequence.numbers.begin(), sequence.numbers.end(), number);
    return {static_cast<std::size_t>(at - sequence.numbers.begin()), 0};
  }
  if (keys.size() == 1) return {};
  std::size_t step = 0;
  double s = 0;
  const long position = number - 1;
  if (sequence.frames_per_step > 0) {
    const long steps = sequence.frames_per_step - 1;
    step = static_cast<std::size_t>(std::min(position / steps, static_cast<long>(keys.size()) - 2));
    s = static_cast<double>(position - static_cast<long>(step) * steps) / static_cast<double>(steps);
  } else {
    const Extended way = sequence.starts.back();
    const Extended at = number == sequence.last ? way : way * position / (sequence.last - 1);
    // The step that holds `at`: the last one starting at or before it.
    const auto next = std::upper_bound(sequence.starts.begin(), sequence.starts.end() - 1, at);
    step = static_cast<std::size_t>(next - sequence.starts.begin()) - 1;
    if (step >= keys.size() - 1) step = keys.size() - 2;
    const Extended length = sequence.starts[step + 1] - sequence.starts[step];
    s = length > 0 ? to_double((at - sequence.starts[step]) / length) : 1.0;
  }
  return {step, s};
}

// The view of picture `number` on the way, its limit as it grows.
ReelView path_view(const Sequence& sequence, long number) {
  const Place place = place_of(sequence, number);
  if (sequence.stills || sequence.keys.size() == 1) return sequence.keys[place.step];
  return interpolate_views(sequence.keys[place.step], sequence.keys[place.step + 1], place.s);
}

}  // namespace

std::size_t sequence_key(const Sequence& sequence, long number) { return place_of(sequence, number).step; }

double sequence_step_fraction(const Sequence& sequence, long number) { return place_of(sequence, number).s; }

ReelView sequence_view(const Sequence& sequence, long number) {
  ReelView view = path_view(sequence, number);
  if (!sequence.steady_colours) return view;
  const long first = effective_limit(sequence.keys[0].limit);
  const long wanted = effective_limit(view.limit);
  if (sequence_key(sequence, number) < sequence.rising_steps && within_first_turn(wanted, first)) {
    // Drawn at its own limit; the limits of a step change monotonically, so
    // once past the turn its later frames are too.
    view.colour_turn = static_cast<std::uint8_t>((first - wanted) & 255);
    return view;
  }
  view.limit = steady_limit(view.limit, sequence.keys[0].limit);
  return view;
}

std::uint16_t steady_limit(std::uint16_t wanted, std::uint16_t first) {
  const long remainder = effective_limit(first) % 256;
  long limit = remainder + 256 * std::lround(static_cast<double>(effective_limit(wanted) - remainder) / 256.0);
  while (limit < 1) limit += 256;
  while (limit > MOST_ITERATION_LIMIT) limit -= 256;
  return limit_count(limit);
}

int frame_digits(bool stills, long last) { return std::max(stills ? 4 : 5, digits_of(last)); }

std::string sequence_file_name(bool stills, long number, long last) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%0*ld.png", stills ? "keyframe" : "frame", frame_digits(stills, last), number);
  return name;
}

long frame_file_number(const std::string& name) {
  constexpr std::string_view PREFIX = "frame-", SUFFIX = ".png";
  if (name.size() <= PREFIX.size() + SUFFIX.size() || name.compare(0, PREFIX.size(), PREFIX) != 0 ||
      name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
    return 0;
  }
  const std::string digits = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
  if (digits.size() > 18 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::stol(digits);
}
