// The fast renderer against the sequential one: whatever the view, the
// rectangle, the limit, the flags, the buttons and the thread count, the
// Frame must come out identical, byte for byte, and the buttons must be read
// exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arith/faults.h"
#include "explore/render.h"
#include "scripted_platform.h"

namespace {

using Picture = std::array<std::uint8_t, FRAME_SIZE>;

struct View {
  double center_x, center_y, half_width, half_height;
};

constexpr View DEFAULT_VIEW{0.0, 0.0, -3.0, -2.25};
constexpr View DEEP_VIEW{-0.743643887037151, 0.131825904205330, -1e-10, -0.75e-10};
constexpr View NEAR_DOUBLE_LIMIT{-0.743643887037151, 0.131825904205330, -4e-14, -3e-14};
constexpr View SEAHORSE{-0.7453, 0.1127, -0.003, -0.00225};
constexpr View CARDIOID_EDGE{-0.1, 0.8, -0.12, -0.09};

struct Call {
  double x_left, x_step, y_top, y_step;
  std::uint16_t iterations;
  std::int16_t left, top, width, height;
  std::int16_t refine_only = 0;
  std::int16_t refine_enabled = 1;
  std::int16_t buttons = 0;
  double param_re = 0.0, param_im = 0.0;
};

// The call the main loop makes for a viewport (left, top, width, height)
// showing the view, narrowed to the sub-rectangle at (column, row) of size
// (w, h) inside it, as the pan does for a strip.
Call view_call(const View& v, int left, int top, int width, int height, std::uint16_t iterations, int column = 0,
               int row = 0, int w = -1, int h = -1) {
  Call c{};
  const double viewport_width = width > 0 ? width : 1;
  const double viewport_height = height > 0 ? height : 1;
  c.x_step = v.half_width * 2 / viewport_width;
  c.y_step = v.half_height * 2 / viewport_height;
  c.x_left = (v.center_x - v.half_width) + column * c.x_step;
  c.y_top = (v.center_y + v.half_height) - row * c.y_step;
  c.iterations = iterations;
  c.left = static_cast<std::int16_t>(left + column);
  c.top = static_cast<std::int16_t>(top + row);
  c.width = static_cast<std::int16_t>(w < 0 ? width : w);
  c.height = static_cast<std::int16_t>(h < 0 ? height : h);
  return c;
}

void prepare(const Call& c, const Picture& start) {
  scripted::reset();
  view_state = ViewState{};
  Frame& frame = scripted::machine().frame;
  view_state.screen = &frame;
  for (long i = 0; i < FRAME_SIZE; ++i) frame_write(frame, i, start[static_cast<std::size_t>(i)]);
  view_state.view_left = c.left;
  view_state.view_top = c.top;
  view_state.view_width = c.width;
  view_state.view_height = c.height;
  view_state.refine_only = c.refine_only;
  view_state.refine_enabled = c.refine_enabled;
  view_state.param_re = c.param_re;
  view_state.param_im = c.param_im;
  scripted::machine().buttons = c.buttons;
}

struct Outcome {
  Picture picture;
  int button_reads;
};

Outcome render_reference(const Call& c, const Picture& start) {
  prepare(c, start);
  render_view_reference(c.x_left, c.x_step, c.y_top, c.y_step, c.iterations);
  return {frame_snapshot(scripted::machine().frame),
          static_cast<int>(scripted::count_of(scripted::CallKind::MOUSE_READ))};
}

Outcome render_fast(const Call& c, const Picture& start) {
  prepare(c, start);
  render_view(c.x_left, c.x_step, c.y_top, c.y_step, c.iterations);
  return {frame_snapshot(scripted::machine().frame),
          static_cast<int>(scripted::count_of(scripted::CallKind::MOUSE_READ))};
}

::testing::AssertionResult same_outcome(const Outcome& expected, const Outcome& actual) {
  long differing = 0, first = -1;
  for (long i = 0; i < FRAME_SIZE; ++i) {
    if (expected.picture[static_cast<std::size_t>(i)] != actual.picture[static_cast<std::size_t>(i)]) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  if (differing == 0 && expected.button_reads == actual.button_reads) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  if (differing > 0) {
    failure << differing << " pixels differ, the first at column " << first % FRAME_WIDTH << " row "
            << first / FRAME_WIDTH << ": expected " << int{expected.picture[static_cast<std::size_t>(first)]}
            << ", got " << int{actual.picture[static_cast<std::size_t>(first)]} << ". ";
  }
  failure << "button reads " << expected.button_reads << " and " << actual.button_reads;
  return failure;
}

int machine_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// A pause between the pieces of a batch, as a page that shares its one
// thread with the program sets it: here it only counts.
std::atomic<long> pauses{0};
void count_pause() { pauses.fetch_add(1, std::memory_order_relaxed); }

// Each engine setting the fast renderer is compared in: one thread, two
// threads and all cores, each with its own choice of engine (the sequential
// form for a light render) and with the parallel engine forced even for the
// smallest rectangle; and one thread that pauses between pieces of work.
struct Setting {
  int threads;
  long long parallel_work;  // -1: the renderer's own choice
  bool paused = false;
};

std::vector<Setting> settings() {
  return {
      {1, -1}, {1, 0}, {2, -1}, {2, 0}, {machine_threads(), -1}, {machine_threads(), 0}, {1, -1, true}, {1, 0, true},
  };
}

void expect_identical(const Call& c, const Picture& start, const std::string& what) {
  const Outcome expected = render_reference(c, start);
  ASSERT_EQ(expected.button_reads, 1) << what;
  for (const Setting& s : settings()) {
    set_render_threads(s.threads);
    set_render_parallel_work(s.parallel_work);
    set_batch_pause(s.paused ? count_pause : nullptr);
    EXPECT_TRUE(same_outcome(expected, render_fast(c, start)))
        << what << " with " << s.threads << " threads, parallel work " << s.parallel_work
        << (s.paused ? ", pausing between pieces" : "");
    set_batch_pause(nullptr);
  }
}

Picture zero_picture() { return Picture{}; }

// Colours 0 to kinds - 1 at random: comparisons outside the rectangle (and,
// with refine_only, inside it) find both equal and differing neighbours.
Picture noise_picture(unsigned seed, int kinds) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> colour(0, kinds - 1);
  Picture p{};
  for (auto& byte : p) byte = static_cast<std::uint8_t>(colour(random));
  return p;
}

// The coarse picture of the call drawn over start, as a render with the
// refinement switched off leaves it.
Picture coarse_picture(Call c, const Picture& start) {
  c.refine_only = 0;
  c.refine_enabled = 0;
  c.buttons = 0;
  return render_reference(c, start).picture;
}

class RenderParallel : public ::testing::Test {
 protected:
  void TearDown() override {
    set_render_threads(0);
    set_render_parallel_work(-1);
    set_batch_pause(nullptr);
  }
};

struct TableCase {
  const char* name;
  Call call;
};

std::vector<TableCase> table() {
  std::vector<TableCase> cases = {
      {"start-up viewport", view_call(DEFAULT_VIEW, 80, 50, 160, 100, 50)},
      {"whole screen", view_call(DEFAULT_VIEW, 0, 0, 320, 200, 50)},
      {"whole screen, limit 256", view_call(CARDIOID_EDGE, 0, 0, 320, 200, 256)},
      {"full width, top rows", view_call(SEAHORSE, 0, 0, 320, 40, 300)},
      {"full width, down to row 199", view_call(SEAHORSE, 0, 160, 320, 40, 300)},
      {"full width from column 2", view_call(CARDIOID_EDGE, 2, 20, 320, 30, 120)},
      {"odd full width 321", view_call(SEAHORSE, 0, 9, 321, 31, 200)},
      {"strip of 2 columns at the right", view_call(SEAHORSE, 0, 0, 320, 200, 200, 318, 0, 2, 200)},
      {"strip of 2 columns at the left", view_call(SEAHORSE, 0, 0, 320, 200, 200, 0, 0, 2, 200)},
      {"strip of 80 columns", view_call(SEAHORSE, 0, 0, 320, 200, 200, 240, 0, 80, 200)},
      {"strip of 2 rows at the top", view_call(SEAHORSE, 0, 0, 320, 200, 200, 0, 0, 320, 2)},
      {"strip of 2 rows at row 198", view_call(SEAHORSE, 0, 0, 320, 200, 200, 0, 198, 320, 2)},
      {"strip in a small viewport", view_call(SEAHORSE, 80, 50, 160, 100, 200, 156, 0, 4, 100)},
      {"odd size at odd position", view_call(SEAHORSE, 3, 7, 7, 5, 300)},
      {"1 x 1", view_call(SEAHORSE, 101, 100, 1, 1, 300)},
      {"0 x 0", view_call(SEAHORSE, 100, 100, 0, 0, 300)},
      {"0 wide", view_call(SEAHORSE, 50, 50, 0, 10, 300)},
      {"0 high", view_call(SEAHORSE, 50, 50, 10, 0, 300)},
      {"past the last row", view_call(SEAHORSE, 100, 195, 40, 11, 300)},
      {"past column 319 into the next rows", view_call(SEAHORSE, 300, 10, 100, 10, 300)},
      {"above the first row", view_call(SEAHORSE, 20, -4, 40, 10, 300)},
      {"small viewport", view_call(DEFAULT_VIEW, 140, 88, 40, 24, 50)},
      {"limit 0 (65536)", view_call(DEFAULT_VIEW, 140, 88, 40, 24, 0)},
      {"limit 1", view_call(SEAHORSE, 120, 60, 80, 50, 1)},
      {"limit 2", view_call(DEFAULT_VIEW, 0, 0, 320, 200, 2)},
      {"limit 255", view_call(SEAHORSE, 100, 60, 120, 76, 255)},
      {"limit 256", view_call(SEAHORSE, 100, 60, 120, 76, 256)},
      {"limit 257", view_call(SEAHORSE, 100, 60, 120, 76, 257)},
      {"limit 65535 at the boundary", view_call(SEAHORSE, 140, 88, 40, 24, 65535)},
      {"deep view", view_call(DEEP_VIEW, 128, 80, 64, 40, 3000)},
      {"near the double limit", view_call(NEAR_DOUBLE_LIMIT, 128, 80, 64, 40, 2000)},
  };
  // Steps of about an extended unit in the last place, where a point's colour
  // turns on its last bit: every drift of the running coordinates shows.
  Call finest = view_call(DEEP_VIEW, 128, 80, 64, 40, 5000);
  finest.x_step = 3e-20;
  finest.y_step = 2e-20;
  cases.push_back({"steps of a unit in the last place", finest});
  Call perturbed = view_call(DEFAULT_VIEW, 60, 40, 200, 120, 80);
  perturbed.param_re = 0.3;
  perturbed.param_im = -0.2;
  cases.push_back({"perturbed", perturbed});
  Call still = view_call(SEAHORSE, 60, 40, 64, 40, 300);
  still.x_step = 0.0;
  still.y_step = 0.0;
  cases.push_back({"zero steps", still});
  Call columns_only = view_call(SEAHORSE, 60, 40, 64, 40, 300);
  columns_only.y_step = 0.0;
  cases.push_back({"zero row step", columns_only});
  return cases;
}

// One way of calling: the flags, the button and what the Frame holds before.
struct Variant {
  const char* name;
  std::int16_t refine_only, refine_enabled, buttons;
  enum { ZERO, NOISE, COARSE, PICTURE } background;
};

constexpr Variant VARIANTS[] = {
    {"over noise", 0, 1, 0, Variant::NOISE},
    {"over a cleared frame", 0, 1, 0, Variant::ZERO},
    {"over the whole view's picture", 0, 1, 0, Variant::PICTURE},
    {"refinement off", 0, 0, 0, Variant::NOISE},
    {"left button held", 0, 1, 1, Variant::NOISE},
    {"refine only, over its coarse picture", 1, 1, 0, Variant::COARSE},
    {"refine only, over noise", 1, 1, 0, Variant::NOISE},
    {"refine only, both buttons held", 1, 1, 3, Variant::NOISE},
};

class RenderParallelTable : public RenderParallel, public ::testing::WithParamInterface<int> {};

TEST_P(RenderParallelTable, MatchesTheSequentialRenderer) {
  const Variant& variant = VARIANTS[GetParam()];
  for (const TableCase& t : table()) {
    Call c = t.call;
    c.refine_only = variant.refine_only;
    c.refine_enabled = variant.refine_enabled;
    c.buttons = variant.buttons;
    Picture start{};
    switch (variant.background) {
      case Variant::ZERO:
        start = zero_picture();
        break;
      case Variant::NOISE:
        start = noise_picture(static_cast<unsigned>(c.left * 1000 + c.top), 3);
        break;
      case Variant::COARSE:
        start = coarse_picture(c, zero_picture());
        break;
      case Variant::PICTURE: {
        // The pan's case: the strip is drawn into the picture of the rest.
        Call whole = c;
        whole.width = 320;
        whole.height = 200;
        whole.left = 0;
        whole.top = 0;
        whole.x_left = c.x_left - c.left * c.x_step;
        whole.y_top = c.y_top + c.top * c.y_step;
        // Only an input here: the faster renderer draws it.
        prepare(whole, zero_picture());
        render_view(whole.x_left, whole.x_step, whole.y_top, whole.y_step, whole.iterations);
        start = frame_snapshot(scripted::machine().frame);
        break;
      }
    }
    expect_identical(c, start, std::string(t.name) + ", " + variant.name);
  }
}

// With a pause set, one thread works through each batch in pieces with a
// pause after each, every item once and in order, where without one it takes
// the batch in one call; a growing batch too. (The pictures are compared with
// pauses in the table above.)
TEST_F(RenderParallel, OneThreadPausesBetweenPiecesOfEveryBatch) {
  set_render_threads(1);
  struct Piece {
    long begin, end;
  };
  std::vector<Piece> pieces;
  auto body = [&](long begin, long end) {
    pieces.push_back({begin, end});
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (end - begin)));
  };
  const auto in_order = [&](long count) {
    long next = 0;
    for (const Piece& p : pieces) {
      if (p.begin != next || p.end <= p.begin) return false;
      next = p.end;
    }
    return next == count;
  };
  run_in_parallel(40, body, false);
  EXPECT_EQ(pieces.size(), 1u);

  set_batch_pause(count_pause);
  for (const bool at_once : {false, true}) {
    pieces.clear();
    pauses = 0;
    run_in_parallel(40, body, at_once);
    EXPECT_TRUE(in_order(40)) << at_once;
    EXPECT_GT(pieces.size(), 1u) << at_once;
    EXPECT_EQ(pauses.load(), static_cast<long>(pieces.size())) << at_once;
  }

  pieces.clear();
  pauses = 0;
  run_growing_batch(body, [] {
    grow_batch(10);
    grow_batch(30);
  });
  EXPECT_TRUE(in_order(30));
  EXPECT_EQ(pauses.load(), static_cast<long>(pieces.size()));
}

INSTANTIATE_TEST_SUITE_P(Variants, RenderParallelTable, ::testing::Range(0, static_cast<int>(std::size(VARIANTS))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = VARIANTS[info.param].name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A rectangle as wide as the screen: the comparison right of a block row's
// last sample reads the first block's bottom-left pixel, which the same pass
// has already refined. Here that pixel held the last sample's colour before
// the pass and a different one after it, so a renderer that decided from the
// Frame as the coarse pass left it would skip the last block's top-right pixel.
TEST_F(RenderParallel, FullWidthRowWaitsForItsFirstRefinedPixel) {
  const std::uint8_t before = 7;
  Picture start{};
  start.fill(before);
  // Every second block row's first sample differs, so the first block of
  // each row above it refines its bottom-left pixel.
  for (int row = 0; row < FRAME_HEIGHT; row += 4) start[static_cast<std::size_t>((row + 2) * FRAME_WIDTH)] = 9;
  Call c = view_call(DEFAULT_VIEW, 0, 0, 320, 200, 50);
  c.refine_only = 1;
  const Outcome expected = render_reference(c, start);
  // The premise: the bottom-left pixel came out different, and the last
  // block's top-right pixel was computed because of it.
  int waited = 0;
  for (int row = 0; row + 2 < FRAME_HEIGHT; row += 4) {
    const auto bottom_left = static_cast<std::size_t>((row + 1) * FRAME_WIDTH);
    const auto last_top_right = static_cast<std::size_t>(row * FRAME_WIDTH + 319);
    if (expected.picture[bottom_left] != before && expected.picture[last_top_right] != before) ++waited;
  }
  ASSERT_GT(waited, 10);
  expect_identical(c, start, "full width, refine only");
}

// The refinement's Y runs on through the pass, and a subtract-and-re-add need
// not give it back: here the first block row lies at Y = 2^-80, a step of
// 0.125 below it. The first bottom pixel refined takes Y to 2^-80 - 0.125,
// which the extended format holds as -0.125, and the re-add leaves Y at
// exactly 0. So every top-right pixel refined after it lies on the real axis,
// where the points right of -2 never escape, while the samples beside them
// (at 2^-80) mostly do. A renderer that formed those points afresh would colour them.
TEST_F(RenderParallel, RefinementKeepsTheDriftOfItsRunningY) {
  Call c{};
  c.x_left = -2.1;
  c.x_step = 0.2 / 320;
  c.y_top = std::ldexp(1.0, -80);
  c.y_step = 0.125;
  c.iterations = 200;
  c.width = 320;
  c.height = 4;
  const Outcome expected = render_reference(c, zero_picture());
  int on_the_axis = 0;
  for (int column = 164; column < 320; column += 2) {  // X > -2
    const std::uint8_t sample = expected.picture[static_cast<std::size_t>(column)];
    const std::uint8_t top_right = expected.picture[static_cast<std::size_t>(column + 1)];
    if (sample != 0 && top_right != sample) {
      EXPECT_EQ(top_right, 0) << column + 1;
      ++on_the_axis;
    }
  }
  ASSERT_GT(on_the_axis, 20);
  expect_identical(c, zero_picture(), "running Y drifted onto the real axis");
}

// Random calls, seeded: views from wide to the double's limit, rectangles of
// every shape and place, limits, flags and backgrounds. The limit is kept in
// proportion to the rectangle so that the sequential renderer stays quick.
class RenderParallelSweep : public RenderParallel, public ::testing::WithParamInterface<int> {};

TEST_P(RenderParallelSweep, MatchesTheSequentialRenderer) {
  std::mt19937 random(20240601u + static_cast<unsigned>(GetParam()));
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  auto whole = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const View centres[] = {DEFAULT_VIEW,
                          DEEP_VIEW,
                          SEAHORSE,
                          CARDIOID_EDGE,
                          {-1.25, 0.0, -0.1, -0.075},
                          {0.2501, 0.0, -0.001, -0.00075},
                          {-1.7687, 0.0017, -0.0005, -0.0004}};
  for (int n = 0; n < 100; ++n) {
    View v = centres[whole(0, static_cast<int>(std::size(centres)) - 1)];
    const double scale = std::pow(10.0, uniform(-13.5, 0.5));
    v.half_width = -scale * uniform(0.5, 2.0) * (whole(0, 5) == 0 ? -1 : 1);
    v.half_height = v.half_width * 0.75 * (whole(0, 5) == 0 ? -1 : 1);
    v.center_x += scale * uniform(-1, 1);
    v.center_y += scale * uniform(-1, 1);

    int left = 0, top = 0, width = 320, height = 200;
    switch (whole(0, 5)) {
      case 0:  // a viewport of the program: even, centred
        width = 2 * whole(3, 160);
        height = (width * 200 / 320) & ~1;
        left = ((320 - width) / 2) & ~1;
        top = ((200 - height) / 2) & ~1;
        break;
      case 1:  // anything, odd included
        width = whole(0, 120);
        height = whole(0, 80);
        left = whole(-3, 319);
        top = whole(-3, 199);
        break;
      case 2:  // full width
        width = whole(320, 321);
        height = whole(0, 60);
        left = whole(0, 2);
        top = whole(0, 200 - height / 2);
        break;
      case 3:  // a vertical strip
        width = 2 * whole(1, 40);
        height = 2 * whole(1, 100);
        left = 2 * whole(0, 159);
        top = 2 * whole(0, 99);
        break;
      case 4:  // a horizontal strip
        width = 2 * whole(1, 160);
        height = 2 * whole(1, 20);
        left = 2 * whole(0, 80);
        top = 2 * whole(0, 99);
        break;
      default:  // the whole screen
        break;
    }
    const int pixels = std::max(width, 2) * std::max(height, 2);
    const int budget = std::max(3, 2'000'000 / pixels);
    const std::uint16_t limits[] = {0, 1, 2, 255, 256, 257};
    std::uint16_t limit;
    if (whole(0, 4) == 0 && pixels <= 2000) {
      limit = limits[whole(0, 5)];
    } else {
      limit = static_cast<std::uint16_t>(whole(1, std::min(budget, 65535)));
    }
    Call c = view_call(v, left, top, width, height, limit);
    c.refine_only = static_cast<std::int16_t>(whole(0, 3) == 0);
    c.refine_enabled = static_cast<std::int16_t>(whole(0, 5) != 0);
    c.buttons = static_cast<std::int16_t>(whole(0, 7) == 0 ? whole(1, 3) : 0);
    if (whole(0, 4) == 0) {
      c.param_re = uniform(-0.5, 0.5);
      c.param_im = uniform(-0.5, 0.5);
    }
    Picture start = whole(0, 1) == 0 ? zero_picture() : noise_picture(random(), whole(1, 4));
    if (c.refine_only == 1 && whole(0, 1) == 0) start = coarse_picture(c, start);

    const Outcome expected = render_reference(c, start);
    const Setting setting = settings()[static_cast<std::size_t>(whole(0, 4))];
    set_render_threads(setting.threads);
    set_render_parallel_work(setting.parallel_work);
    EXPECT_TRUE(same_outcome(expected, render_fast(c, start)))
        << "case " << n << ": rectangle " << left << "," << top << " " << width << "x" << height << " limit " << limit
        << " refine_only " << c.refine_only << " refine_enabled " << c.refine_enabled << " buttons " << c.buttons
        << " threads " << setting.threads << " parallel work " << setting.parallel_work;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RenderParallelSweep, ::testing::Range(0, 6));

// The default comes from ZOOMREEL_THREADS when it holds a whole number from
// 1 to 256, and from the core count otherwise, with one line that says so.
TEST_F(RenderParallel, ThreadCountComesFromTheEnvironmentOrTheCores) {
  struct {
    const char* value;
    int threads;  // 0: the core count
    bool warned;  // one line on stderr says the setting is not used as given
  } cases[] = {{"3", 3, false},  {"1", 1, false},  {"256", 256, false},      {"0", 0, true},
               {"-1", 0, true},  {"", 0, false},   {"4x", 0, true},          {"many", 0, true},
               {"abc", 0, true}, {"1e9", 0, true}, {"1000000000", 256, true}};
  for (const auto& c : cases) {
    setenv("ZOOMREEL_THREADS", c.value, 1);
    testing::internal::CaptureStderr();
    set_render_threads(0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(render_threads(), c.threads == 0 ? machine_threads() : c.threads) << '"' << c.value << '"';
    EXPECT_EQ(said.empty() ? 0 : std::count(said.begin(), said.end(), '\n'), c.warned ? 1 : 0)
        << '"' << c.value << "\": " << said;
    if (c.warned) {
      EXPECT_NE(said.find(std::string("ZOOMREEL_THREADS=") + c.value + " is "), std::string::npos) << said;
    }
  }
  unsetenv("ZOOMREEL_THREADS");
  set_render_threads(0);
  EXPECT_EQ(render_threads(), machine_threads());
  set_render_threads(5);
  EXPECT_EQ(render_threads(), 5);
}

#if defined(__x86_64__) || defined(__i386__)
std::uint16_t x87_control() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

void set_x87_control(std::uint16_t control) { asm volatile("fnclex\n\tfldcw %0" : : "m"(control)); }
#endif

// A caller whose coprocessor computes with another precision or rounding (a
// library may leave it so) still gets the exact pictures, from the calling
// thread and the workers alike, and gets its own setting back.
TEST_F(RenderParallel, CallersPrecisionAndRoundingDoNotReachThePicture) {
  // The software type's integer arithmetic never reads the control word.
  if (!EXTENDED_IS_X87) GTEST_SKIP() << "the pictures are not the coprocessor's";
#if defined(__x86_64__) || defined(__i386__)
  const struct {
    const char* name;
    std::uint16_t precision_and_rounding;  // bits 8 to 11 of the control word
  } settings[] = {
      {"53-bit significand", 0x0200},
      {"24-bit significand", 0x0000},
      {"rounding toward zero", 0x0F00},
      {"rounding up", 0x0B00},
  };
  const Call calls[] = {view_call(DEEP_VIEW, 80, 50, 160, 100, 2000),
                        view_call(NEAR_DOUBLE_LIMIT, 80, 50, 160, 100, 3000)};
  const Picture start{};
  const std::uint16_t own = x87_control();
  for (const Call& c : calls) {
    const Outcome exact = render_reference(c, start);
    for (const auto& setting : settings) {
      const auto control = static_cast<std::uint16_t>((own & ~0x0F00) | setting.precision_and_rounding);
      // The premise: computed in that setting, the picture is another.
      set_x87_control(control);
      const Outcome other = render_reference(c, start);
      set_x87_control(own);
      EXPECT_FALSE(same_outcome(exact, other)) << setting.name;
      for (const int threads : {1, machine_threads() > 1 ? machine_threads() : 2}) {
        set_render_threads(threads);
        set_render_parallel_work(0);
        set_x87_control(control);
        const Outcome got = render_fast(c, start);
        const std::uint16_t after = x87_control();
        set_x87_control(own);
        EXPECT_TRUE(same_outcome(exact, got)) << setting.name << ", " << threads << " threads";
        EXPECT_EQ(after, control) << setting.name << ": the caller's setting is not back";
      }
    }
  }
#else
  GTEST_SKIP() << "no x87 here";
#endif
}

// Every thread of the pool, the calling one included, runs the work with the
// program's control word: a 64-bit significand, rounding to nearest, and the
// caller's exception masks, even for a caller that set another.
TEST_F(RenderParallel, EveryThreadOfThePoolComputesWithTheProgramsControlWord) {
#if defined(__x86_64__) || defined(__i386__)
  const std::uint16_t own = x87_control();
  const auto wanted = static_cast<std::uint16_t>((own & 0x003F) | 0x0340);
  set_render_threads(machine_threads() > 1 ? machine_threads() : 2);
  std::mutex lock;
  std::vector<std::uint16_t> seen;
  auto body = [&](long, long) {
    const std::uint16_t control = x87_control();
    std::this_thread::sleep_for(std::chrono::microseconds(50));  // so that the workers get chunks too
    std::lock_guard<std::mutex> held(lock);
    seen.push_back(control);
  };
  set_x87_control(static_cast<std::uint16_t>((own & ~0x0F00) | 0x0E00));  // 53 bits, rounding up
  run_in_parallel(2000, body, true);
  set_x87_control(own);
  ASSERT_FALSE(seen.empty());
  for (const std::uint16_t control : seen) ASSERT_EQ(control & 0x1F7F, wanted & 0x1F7F) << std::hex << control;
#else
  GTEST_SKIP() << "no x87 here";
#endif
}

// The start-up picture at limit 50 through the parallel engine: the top-left
// block (point 3 - 2.25i) gets colour 49 and nothing outside columns 80 to 239,
// rows 50 to 149 is written.
TEST_F(RenderParallel, StartUpViewportStaysInsideItsRectangle) {
  set_render_threads(machine_threads() > 1 ? machine_threads() : 2);
  set_render_parallel_work(0);
  Picture start{};
  start.fill(200);
  Call c = view_call(DEFAULT_VIEW, 80, 50, 160, 100, 50);
  EXPECT_DOUBLE_EQ(c.x_step, -0.0375);
  EXPECT_DOUBLE_EQ(c.y_step, -0.045);
  const Outcome out = render_fast(c, start);
  EXPECT_EQ(out.picture[50 * FRAME_WIDTH + 80], 49);
  for (int row = 0; row < FRAME_HEIGHT; ++row) {
    for (int column = 0; column < FRAME_WIDTH; ++column) {
      if (column >= 80 && column < 240 && row >= 50 && row < 150) continue;
      ASSERT_EQ(out.picture[static_cast<std::size_t>(row * FRAME_WIDTH + column)], 200) << column << "," << row;
    }
  }
}

// A caller that keeps the process after a fault (its reporter jumps back
// out of the signal handler, as the portability probe's does) skips every
// destructor of the render it leaves: the parallel engine's locks must not
// stay held, or the next render on that thread waits for itself for ever.
sigjmp_buf fault_landing;
volatile int faults_seen = 0;
[[noreturn]] void jump_out_of_the_fault(ArithmeticFault) {
  faults_seen = faults_seen + 1;
  siglongjmp(fault_landing, 1);
}

TEST_F(RenderParallel, AFaultThatJumpsOutLeavesTheEngineFreeForTheNextRender) {
  const Call good = view_call(DEFAULT_VIEW, 80, 50, 160, 100, 300);
  struct Faulting {
    const char* where;
    Call call;
  };
  Call in_running_coordinates = good;  // inf + -inf on the second block column
  in_running_coordinates.x_left = INFINITY;
  in_running_coordinates.x_step = -INFINITY;
  Call in_a_point = good;  // z = inf + 0i: inf * 0 in the first iteration
  in_a_point.y_top = 0.0;
  in_a_point.y_step = 0.0;
  in_a_point.param_re = INFINITY;
  const Faulting cases[] = {{"the running coordinates", in_running_coordinates}, {"a point", in_a_point}};
  // Before the engine let go of a lock a jump left held, the second render
  // here never came back.
  alarm(120);
  const ArithmeticFaultReporter before = set_arithmetic_fault_reporter(jump_out_of_the_fault);
  set_render_threads(1);  // a jump leaves only its own thread's work
  set_render_parallel_work(0);
  for (const Faulting& f : cases) {
    faults_seen = 0;
    prepare(f.call, zero_picture());
    if (sigsetjmp(fault_landing, 1) == 0) {
      enable_arithmetic_traps();
      render_view(f.call.x_left, f.call.x_step, f.call.y_top, f.call.y_step, f.call.iterations);
    }
    disable_arithmetic_traps();
    EXPECT_EQ(faults_seen, 1) << f.where;
    for (int again = 0; again < 2; ++again) {
      EXPECT_TRUE(same_outcome(render_reference(good, zero_picture()), render_fast(good, zero_picture())))
          << "after a fault in " << f.where;
    }
  }
  set_arithmetic_fault_reporter(before);
  alarm(0);
}

}  // namespace
