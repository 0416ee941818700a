// The portability probe: draws a table of views through the explorer's
// renderer, the keyframe renderer (stills and frames of an animation) and the
// entry writer, and prints one line for each: its name and a 64-bit FNV-1a
// hash of the bytes it made, or the arithmetic fault it ended in. Every build
// of the program, on every machine, must print the same table
// (tests/portable/golden.txt).
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "arith/extended.h"
#include "arith/faults.h"
#include "device/platform.h"
#include "explore/keyframe.h"
#include "explore/render.h"
#include "explorer_view.h"
#include "pictures/escape_time.h"
#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "view/view_state.h"
#include "view/viewport.h"
#if ZOOMREEL_PROBE_DEEP
#include "deep/deep_picture.h"
#endif

namespace {

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3u;
  return hash;
}

std::uint64_t fnv1a(const std::string& text) {
  return fnv1a(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A fault ends the row it happens in: the reporter jumps back to the row's
// start. From the x87's trap it leaves a signal handler, so the signal mask
// is restored with the jump where there are signals.
#if defined(__EMSCRIPTEN__)
using Landing = std::jmp_buf;
#define PROBE_SET(landing) setjmp(landing)
#define PROBE_JUMP(landing) longjmp(landing, 1)
#else
using Landing = sigjmp_buf;
#define PROBE_SET(landing) sigsetjmp(landing, 1)
#define PROBE_JUMP(landing) siglongjmp(landing, 1)
#endif

Landing landing;
volatile int fault_seen = -1;

[[noreturn]] void jump_back(ArithmeticFault fault) {
  fault_seen = static_cast<int>(fault);
  PROBE_JUMP(landing);
}

const char* fault_name(int fault) {
  switch (static_cast<ArithmeticFault>(fault)) {
    case ArithmeticFault::INVALID:
      return "Domain";
    case ArithmeticFault::DIVIDED_BY_ZERO:
      return "Divide by 0";
    case ArithmeticFault::OVERFLOWED:
      return "Overflow";
  }
  return "?";
}

// Runs one row: unmasked is whether the row's program runs with the faults
// unmasked (the explorer does; the keyframe renderer does not).
void row(const char* name, bool unmasked, const std::function<std::uint64_t()>& make) {
  fault_seen = -1;
  if (PROBE_SET(landing) == 0) {
    if (unmasked) {
      enable_arithmetic_traps();
    } else {
      disable_arithmetic_traps();
    }
    const std::uint64_t hash = make();
    disable_arithmetic_traps();
    std::printf("%-28s %016llx\n", name, static_cast<unsigned long long>(hash));
  } else {
    disable_arithmetic_traps();
    std::printf("%-28s fault %s\n", name, fault_name(fault_seen));
  }
  std::fflush(stdout);
}

// The explorer's whole render of the view in a viewport `width` pixels wide,
// with the arguments its loop gives the renderer: the point of the top-left
// pixel and the steps, each rounded once from the extended format.
std::uint64_t explorer_frame(const ExplorerView& v, double width) {
  Frame& frame = platform::display_frame();
  frame = Frame{};
  view_state = ViewState{};
  view_state.screen = &frame;
  view_state.refine_enabled = 1;
  set_viewport_size(width);
  set_view_state(v);
  const Extended hw = v.half_width, hh = v.half_height;
  render_view(to_double(v.center_x - hw), to_double(hw * 2.0 / view_state.view_width), to_double(v.center_y + hh),
              to_double(hh * 2.0 / view_state.view_height), to_iteration_count(v.max_iter));
  const auto bytes = frame_snapshot(frame);
  return fnv1a(bytes.data(), bytes.size());
}

// The entry the explorer appends for the view.
std::uint64_t entry_text(const ExplorerView& v) {
  view_state = ViewState{};
  view_state.screen = &platform::display_frame();
  set_view_state(v);
  return fnv1a(keyframe_entry(7));
}

std::uint64_t picture(const ReelView& view, int width, int height) {
  const std::vector<std::uint8_t> pixels = render_picture(view, width, height, 1);
  return fnv1a(pixels.data(), pixels.size());
}

// A still as the keyframe renderer draws an entry: fitted to the image's
// shape first.
std::uint64_t still(const ExplorerView& v, int width, int height) {
  return picture(fit_view(reel_view_of(v), width, height), width, height);
}

// Deep views about a point of the boundary on the real axis (where the
// branches of the set meet), at three depths; at the last the step is below
// the spacing of extended numbers there, and the columns run together.
constexpr double DEEP_X = -1.543689012692076, DEEP_Y = 0.0;

const ExplorerView DEFAULT{{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 50.0};
const ExplorerView CLASSIC{{-0.7453, 0.1127, -0.0125, -0.0078125, 0.0, 0.0}, 300.0};
const ExplorerView PERTURBED{{0.0, 0.0, -3.0, -2.25, 0.3, -0.1}, 80.0};
const ExplorerView DEEP_14{{DEEP_X, DEEP_Y, -1e-14, -6.25e-15, 0.0, 0.0}, 1500.0};
const ExplorerView DEEP_16{{DEEP_X, DEEP_Y, -1e-16, -6.25e-17, 0.0, 0.0}, 2000.0};
const ExplorerView DEEP_18{{DEEP_X, DEEP_Y, -1e-18, -6.25e-19, 0.0, 0.0}, 2000.0};
// The step from pixel to pixel rounds to 0 as a double: every pixel is
// the same point.
const ExplorerView STEP_PAST_DOUBLE{{-1.25, 0.2, -1e-323, -6e-324, 0.0, 0.0}, 100.0};
const ExplorerView SUBNORMAL{{0.26, 0.0, -2e-310, -1.25e-310, 0.0, 0.0}, 100.0};
const ExplorerView HUGE_EXTENT{{0.0, 0.0, -1e300, -6.25e299, 0.01, 0.0}, 50.0};
// Its left edge lies beyond the doubles: the store of it overflows.
const ExplorerView BEYOND{{-1.7e308, 0.0, 1.7e308, 1e308, 0.0, 0.0}, 50.0};

// --- many cheap rows: views drawn from numbers every machine makes alike -------

// A stream of numbers that is the same on every machine: integer steps only
// (xorshift), and doubles made from them exactly.
struct Numbers {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // A double m * 2^e with a 53-bit m of either sign and e from low to high,
  // so that every bit of the significand is set at random.
  // (Each draw is a statement of its own: the order in which a compiler
  // evaluates the operands of one expression is its own choice.)
  double real(int low, int high) {
    const auto magnitude = static_cast<std::int64_t>(next() >> 11);
    const auto m = (next() & 1) ? -magnitude : magnitude;
    const int e = low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    return std::ldexp(static_cast<double>(m), e - 53);
  }
  // Uniform in [low, high), to 53 bits.
  double between(double low, double high) {
    return low + (high - low) * std::ldexp(static_cast<double>(next() >> 11), -53);
  }
  long whole(long low, long high) {
    return low + static_cast<long>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
};

// A view somewhere about the set: a centre within it, half extents of either
// sign from a few units down to far below the doubles' spacing there, a limit
// and, now and then, a perturbation.
ExplorerView random_view(Numbers& n, int deepest) {
  ExplorerView v{};
  v.center_x = n.between(-2.0, 0.75);
  v.center_y = n.between(-1.25, 1.25);
  const double mantissa = n.between(1.0, 2.0);
  const double size = std::ldexp(mantissa, -static_cast<int>(n.whole(-1, deepest)));
  v.half_width = (n.next() & 1) ? -size : size;
  const double shape = n.between(0.5, 1.5);
  v.half_height = ((n.next() & 3) ? v.half_width : -v.half_width) * shape;
  v.max_iter = static_cast<double>(n.whole(2, 400));
  if (n.next() & 1) v.max_iter += 0.5;
  if ((n.next() & 3) == 0) {
    v.param_re = n.real(-8, -1);
    v.param_im = n.real(-8, -1);
  }
  return v;
}

// FNV-1a over the bytes of doubles, as every target lays them out (little
// endian, IEEE).
struct Digest {
  std::uint64_t hash = 0xcbf29ce484222325u;
  void add(const void* bytes, std::size_t count) {
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ b[i]) * 0x100000001b3u;
  }
  void add(double value) { add(&value, sizeof value); }
  void add(std::uint64_t value) { add(&value, sizeof value); }
  void add(const ReelView& v) {
    for (double d : {v.center_x, v.center_y, v.half_width, v.half_height, v.param_re, v.param_im}) add(d);
    add(static_cast<std::uint64_t>(v.limit));
  }
};

// The in-between views of pairs of keys at eight points of the way, and the
// renderer's arguments for each in a picture of 64 x 40: the geometric
// extents, the centre moving in step, the limit and the perturbation.
std::uint64_t between_views(std::uint64_t seed, int pairs) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < pairs; ++k) {
    const ReelView a = fit_view(reel_view_of(random_view(n, 50)), 64, 40);
    const ReelView b = fit_view(reel_view_of(random_view(n, 50)), 64, 40);
    for (int step = 0; step <= 7; ++step) {
      const ReelView v = interpolate_views(a, b, step / 7.0);
      d.add(v);
      const PixelMapping m = pixel_mapping(v, 64, 40);
      for (double x : {m.x_left, m.x_step, m.y_top, m.y_step}) d.add(x);
    }
  }
  return d.hash;
}

// Timed runs through three keys: the frames' views, where the lengths of the
// steps come from hypot and log.
std::uint64_t timed_views(std::uint64_t seed, int runs) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < runs; ++k) {
    std::vector<ReelView> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(fit_view(reel_view_of(random_view(n, 45)), 48, 30));
    const Sequence timed = timed_animation(keys, 24, (k & 1) != 0);
    for (long frame = 1; frame <= timed.last; ++frame) d.add(sequence_view(timed, frame));
  }
  return d.hash;
}

// Views fitted to pictures of many shapes.
std::uint64_t fitted_views(std::uint64_t seed, int views) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < views; ++k) {
    const ReelView v = reel_view_of(random_view(n, 60));
    const int width = static_cast<int>(n.whole(1, 4000));
    const int height = static_cast<int>(n.whole(1, 4000));
    d.add(fit_view(v, width, height));
  }
  return d.hash;
}

// Small stills of views near the set's edge, the pixels of each.
std::uint64_t small_stills(std::uint64_t seed, int stills) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < stills; ++k) {
    const std::vector<std::uint8_t> pixels = render_picture(fit_view(reel_view_of(random_view(n, 40)), 8, 6), 8, 6, 1);
    d.add(pixels.data(), pixels.size());
  }
  return d.hash;
}

// The explorer's whole render of views in a viewport 40 pixels wide.
std::uint64_t small_explorer_frames(std::uint64_t seed, int frames) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < frames; ++k) d.add(explorer_frame(random_view(n, 40), 40));
  return d.hash;
}

// The entries the explorer appends for views of every depth.
std::uint64_t many_entries(std::uint64_t seed, int entries) {
  Numbers n{seed};
  Digest d;
  for (int k = 0; k < entries; ++k) d.add(entry_text(random_view(n, 60)));
  return d.hash;
}

// The smooth escape time of every pixel of a still (its bits), or with raw
// each pixel's whole raw data: count, escape time and distance estimate.
std::uint64_t escape_times(const ExplorerView& v, int width, int height, bool raw) {
  const ReelView view = fit_view(reel_view_of(v), width, height);
  const PixelMapping m = pixel_mapping(view, width, height);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  Digest d;
  Extended y = m.y_top;
  for (int r = 0; r < height; ++r, y -= m.y_step) {
    Extended x = m.x_left;
    for (int k = 0; k < width; ++k, x += m.x_step) {
      if (!raw) {
        d.add(smooth_escape_time(in, x, y));
        continue;
      }
      const EscapeRecord record = escape_record(in, x, y, Extended{m.x_step});
      d.add(static_cast<std::uint64_t>(record.count));
      d.add(record.mu);
      d.add(record.distance);
    }
  }
  return d.hash;
}

}  // namespace

int main() {
  set_arithmetic_fault_reporter(jump_back);
  set_render_threads(1);

  row("explorer-default", true, [] { return explorer_frame(DEFAULT, 320); });
  row("explorer-classic", true, [] { return explorer_frame(CLASSIC, 160); });
  row("explorer-perturbed", true, [] { return explorer_frame(PERTURBED, 320); });
  row("explorer-deep-1e-14", true, [] { return explorer_frame(DEEP_14, 80); });
  row("explorer-deep-1e-16", true, [] { return explorer_frame(DEEP_16, 80); });
  row("explorer-deep-1e-18", true, [] { return explorer_frame(DEEP_18, 80); });
  row("explorer-step-past-double", true, [] { return explorer_frame(STEP_PAST_DOUBLE, 40); });
  row("explorer-subnormal", true, [] { return explorer_frame(SUBNORMAL, 40); });
  row("explorer-huge", true, [] { return explorer_frame(HUGE_EXTENT, 160); });
  row("explorer-beyond-doubles", true, [] { return explorer_frame(BEYOND, 40); });

  row("still-default", false, [] { return still(DEFAULT, 96, 72); });
  row("still-classic", false, [] { return still(CLASSIC, 96, 60); });
  row("still-perturbed", false, [] { return still(PERTURBED, 64, 48); });
  row("still-deep-1e-16", false, [] { return still(DEEP_16, 48, 30); });
  row("still-deep-1e-18", false, [] { return still(DEEP_18, 48, 30); });
  row("still-subnormal", false, [] { return still(SUBNORMAL, 16, 10); });
  row("still-huge", false, [] { return still(HUGE_EXTENT, 32, 20); });
  // The keyframe renderer runs with the faults masked: beyond the doubles
  // the mapping holds infinities, and the picture is what they give.
  row("still-beyond-doubles", false, [] { return still(BEYOND, 16, 10); });

  // In-between frames of a zoom from the whole set to the classic view, and
  // of a timed run on to a deep view and a change of shape.
  const std::vector<ReelView> zoom = {fit_view(reel_view_of(DEFAULT), 64, 40), fit_view(reel_view_of(CLASSIC), 64, 40)};
  const Sequence spaced = spaced_animation(zoom, 6, false);
  for (const long frame : {2L, 3L, 5L}) {
    const std::string name = "frame-zoom-" + std::to_string(frame);
    row(name.c_str(), false, [&] { return picture(sequence_view(spaced, frame), 64, 40); });
  }
  const std::vector<ReelView> tour = {zoom[1], fit_view(reel_view_of(DEEP_14), 64, 40),
                                      fit_view(reel_view_of(PERTURBED), 64, 40)};
  const Sequence timed = timed_animation(tour, 9, true);
  for (const long frame : {2L, 4L, 7L}) {
    const std::string name = "frame-tour-" + std::to_string(frame);
    row(name.c_str(), false, [&] { return picture(sequence_view(timed, frame), 64, 40); });
  }

#if ZOOMREEL_PROBE_DEEP
  // The deep path: a still past the precision limit as the keyframe renderer
  // draws it, and views only MPFR holds: a minibrot at 1e-100 and the
  // neighbourhood of the Misiurewicz point i at 1e-1000, 1e-5000 and
  // 1e-10000. Last in the table:
  // a build without MPFR (WebAssembly) has none of these rows.
  const auto deep = [](const DeepView& view, int width, int height) {
    DeepFrame frame;
    std::string error;
    if (!deep_frame_from_view(view, frame, error)) return std::uint64_t{0};
    const std::vector<std::uint8_t> pixels = render_deep_picture(frame, width, height, 1);
    return fnv1a(pixels.data(), pixels.size());
  };
#endif
  row("entry-default", true, [] { return entry_text(DEFAULT); });
  row("entry-classic", true, [] { return entry_text(CLASSIC); });
  row("entry-perturbed", true, [] { return entry_text(PERTURBED); });
  row("entry-deep-1e-16", true, [] { return entry_text(DEEP_16); });
  row("entry-deep-1e-18", true, [] { return entry_text(DEEP_18); });
  row("entry-subnormal", true, [] { return entry_text(SUBNORMAL); });
  row("entry-huge", true, [] { return entry_text(HUGE_EXTENT); });
  row("entry-beyond-doubles", true, [] { return entry_text(BEYOND); });

  // Thousands of views, cheap on every target: a few rows each of many.
  for (std::uint64_t r = 1; r <= 4; ++r) {
    const std::string name = "mappings-between-" + std::to_string(r);
    row(name.c_str(), false, [r] { return between_views(0x9E3779B97F4A7C15u * r, 250); });
  }
  for (std::uint64_t r = 1; r <= 2; ++r) {
    const std::string name = "mappings-timed-" + std::to_string(r);
    row(name.c_str(), false, [r] { return timed_views(0xC2B2AE3D27D4EB4Fu * r, 60); });
  }
  row("mappings-fitted", false, [] { return fitted_views(0x165667B19E3779F9u, 2000); });
  for (std::uint64_t r = 1; r <= 4; ++r) {
    const std::string name = "stills-small-" + std::to_string(r);
    row(name.c_str(), false, [r] { return small_stills(0x27D4EB2F165667C5u * r, 250); });
  }
  for (std::uint64_t r = 1; r <= 2; ++r) {
    const std::string name = "explorer-small-" + std::to_string(r);
    row(name.c_str(), true, [r] { return small_explorer_frames(0x85EBCA77C2B2AE63u * r, 100); });
  }
  row("entries-many", true, [] { return many_entries(0xFF51AFD7ED558CCDu, 2000); });
  row("smooth-default", false, [] { return escape_times(DEFAULT, 64, 48, false); });
  row("smooth-perturbed", false, [] { return escape_times(PERTURBED, 48, 36, false); });
  row("smooth-deep-1e-16", false, [] { return escape_times(DEEP_16, 48, 30, false); });
  row("raw-default", false, [] { return escape_times(DEFAULT, 64, 48, true); });
  row("raw-classic", false, [] { return escape_times(CLASSIC, 48, 30, true); });
  row("raw-deep-1e-16", false, [] { return escape_times(DEEP_16, 48, 30, true); });
#if ZOOMREEL_PROBE_DEEP
  row("deep-still-1e-18", false, [] {
    DeepFrame frame;
    deep_frame_from_reel_view(fit_view(reel_view_of(DEEP_18), 48, 30), frame);
    const std::vector<std::uint8_t> pixels = render_deep_picture(frame, 48, 30, 1);
    return fnv1a(pixels.data(), pixels.size());
  });
  row("deep-minibrot-1e-100", false, [&] {
    return deep({"-2.87467387099117113135874003968707642659278668357112519e-50",
                 "9.999999999999999999999999999999999999999999999999"
                 "903918780933504545077841426987282121173353697679749859e-1",
                 "1.022319001732927e-99", "7.6673925129969525e-100", 20000},
                48, 36);
  });
  row("deep-misiurewicz-1e-1000", false, [&] { return deep({"0", "1", "-1e-1000", "-7.5e-1001", 5000}, 32, 24); });
  // Past the extended format's range: the wide-exponent numbers, about i
  // and beside it (where the pixels' orbits rebase).
  row("deep-misiurewicz-1e-5000", false, [&] { return deep({"0", "1", "-1e-5000", "-7.5e-5001", 20000}, 32, 24); });
  row("deep-beside-i-1e-10000", false, [&] {
    return deep({"3.5e-10000", "1", "-1e-10000", "-7.5e-10001", 40000}, 32, 24);
  });
#endif
  return 0;
}
