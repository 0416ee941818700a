// The portability probe: draws a table of views through the explorer's
// renderer, the keyframe renderer (stills and frames of an animation) and the
// entry writer, and prints one line for each: its name and a 64-bit FNV-1a
// hash of the bytes it made, or the arithmetic fault it ended in. Every build
// of the program, on every machine, must print the same table
// (tests/portable/golden.txt).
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

// A view as the explorer holds it.
struct View {
  double center_x, center_y, half_width, half_height, max_iter, param_re, param_im;
};

void set_view(const View& v) {
  view_state.center_x = v.center_x;
  view_state.center_y = v.center_y;
  view_state.half_width = v.half_width;
  view_state.half_height = v.half_height;
  view_state.max_iter = v.max_iter;
  view_state.param_re = v.param_re;
  view_state.param_im = v.param_im;
}

// The explorer's whole render of the view in a viewport `width` pixels wide,
// with the arguments its loop gives the renderer: the point of the top-left
// pixel and the steps, each rounded once from the extended format.
std::uint64_t explorer_frame(const View& v, double width) {
  Frame& frame = platform::display_frame();
  frame = Frame{};
  view_state = ViewState{};
  view_state.screen = &frame;
  view_state.refine_enabled = 1;
  set_viewport_size(width);
  set_view(v);
  const Extended hw = v.half_width, hh = v.half_height;
  render_view(to_double(v.center_x - hw), to_double(hw * 2.0 / view_state.view_width), to_double(v.center_y + hh),
              to_double(hh * 2.0 / view_state.view_height), to_iteration_count(v.max_iter));
  const auto bytes = frame_snapshot(frame);
  return fnv1a(bytes.data(), bytes.size());
}

// The entry the explorer appends for the view.
std::uint64_t entry_text(const View& v) {
  view_state = ViewState{};
  view_state.screen = &platform::display_frame();
  set_view(v);
  return fnv1a(keyframe_entry(7));
}

ReelView reel_view(const View& v) {
  return ReelView{v.center_x, v.center_y, v.half_width, v.half_height, to_iteration_count(v.max_iter),
                  v.param_re, v.param_im};
}

std::uint64_t picture(const ReelView& view, int width, int height) {
  const std::vector<std::uint8_t> pixels = render_picture(view, width, height, 1);
  return fnv1a(pixels.data(), pixels.size());
}

// A still as the keyframe renderer draws an entry: fitted to the image's
// shape first.
std::uint64_t still(const View& v, int width, int height) {
  return picture(fit_view(reel_view(v), width, height), width, height);
}

// Deep views about a point of the boundary on the real axis (where the
// branches of the set meet), at three depths; at the last the step is below
// the spacing of extended numbers there, and the columns run together.
constexpr double DEEP_X = -1.543689012692076, DEEP_Y = 0.0;

const View DEFAULT{0.0, 0.0, -3.0, -2.25, 50.0, 0.0, 0.0};
const View CLASSIC{-0.7453, 0.1127, -0.0125, -0.0078125, 300.0, 0.0, 0.0};
const View PERTURBED{0.0, 0.0, -3.0, -2.25, 80.0, 0.3, -0.1};
const View DEEP_14{DEEP_X, DEEP_Y, -1e-14, -6.25e-15, 1500.0, 0.0, 0.0};
const View DEEP_16{DEEP_X, DEEP_Y, -1e-16, -6.25e-17, 2000.0, 0.0, 0.0};
const View DEEP_18{DEEP_X, DEEP_Y, -1e-18, -6.25e-19, 2000.0, 0.0, 0.0};
// The step from pixel to pixel rounds to 0 as a double: every pixel is
// the same point.
const View STEP_PAST_DOUBLE{-1.25, 0.2, -1e-323, -6e-324, 100.0, 0.0, 0.0};
const View SUBNORMAL{0.26, 0.0, -2e-310, -1.25e-310, 100.0, 0.0, 0.0};
const View HUGE_EXTENT{0.0, 0.0, -1e300, -6.25e299, 50.0, 0.01, 0.0};
// Its left edge lies beyond the doubles: the store of it overflows.
const View BEYOND{-1.7e308, 0.0, 1.7e308, 1e308, 50.0, 0.0, 0.0};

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
  const std::vector<ReelView> zoom = {fit_view(reel_view(DEFAULT), 64, 40), fit_view(reel_view(CLASSIC), 64, 40)};
  const Sequence spaced = spaced_animation(zoom, 6, false);
  for (const long frame : {2L, 3L, 5L}) {
    const std::string name = "frame-zoom-" + std::to_string(frame);
    row(name.c_str(), false, [&] { return picture(sequence_view(spaced, frame), 64, 40); });
  }
  const std::vector<ReelView> tour = {zoom[1], fit_view(reel_view(DEEP_14), 64, 40),
                                      fit_view(reel_view(PERTURBED), 64, 40)};
  const Sequence timed = timed_animation(tour, 9, true);
  for (const long frame : {2L, 4L, 7L}) {
    const std::string name = "frame-tour-" + std::to_string(frame);
    row(name.c_str(), false, [&] { return picture(sequence_view(timed, frame), 64, 40); });
  }

#if ZOOMREEL_PROBE_DEEP
  // The deep path: a still past the precision limit as the keyframe renderer
  // draws it, and views only MPFR holds: a minibrot at 1e-100 and the
  // neighbourhood of the Misiurewicz point i at 1e-1000. Last in the table:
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
#if ZOOMREEL_PROBE_DEEP
  row("deep-still-1e-18", false, [] {
    DeepFrame frame;
    deep_frame_from_reel_view(fit_view(reel_view(DEEP_18), 48, 30), frame);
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
#endif
  return 0;
}
