// Whole pictures of the explorer as the program draws them when it starts at
// a view: its start-up viewport (160 x 100), the coarse pass and the
// refinement, through the same render call as a turn that redraws. Each view
// is drawn with the one-point kernel on every point (the kernel that builds
// without the x87 lanes run, the page's among them) and with the x87 lanes
// where the build has them, on one thread and on all of them. scripts/web_speed sets the page's times
// for the same views against these.
//
// Every benchmark reports
//   median_ms  the median time of one whole picture,
//   threads    the threads render_view used,
// and its label is the program's command line for the view, which the page
// is given too. A benchmark whose picture differs from
// render_view_reference's by a single pixel reports an error instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "arith/decimal.h"
#include "explore/loop.h"
#include "explore/render.h"
#include "kernel/point_batch.h"
#include "scripted_platform.h"
#include "view/view_state.h"
#include "view/viewport.h"

namespace {

using Clock = std::chrono::steady_clock;
using Snapshot = std::array<std::uint8_t, FRAME_SIZE>;

struct ExplorerView {
  const char* name;
  // The command line's numbers, xmax xmin ymax ymin maxiter; none for the
  // view the program starts at without them.
  std::array<const char*, 5> arguments;
  int renders;  // how many pictures each benchmark draws
};

// The default view (the whole set at limit 50), and the seahorse valley's
// spiral 1e-12 wide, a 4:3 view like the default one, at 12500: about the
// limit that zooming in there from the default view by the mouse reaches
// (50 times 1.02 a step for 280 steps of 0.9).
const ExplorerView VIEWS[] = {
    {"default", {}, 300},
    {"deep_1e-12", {"-0.743643887036651", "-0.743643887037651", "0.131825904205705", "0.131825904204955", "12500"}, 7},
};

// The viewport the program starts with.
constexpr double START_VIEWPORT_WIDTH = 160.0;

std::string command_line(const ExplorerView& view) {
  std::string line = "zoomreel";
  for (const char* argument : view.arguments) {
    if (argument != nullptr) line += std::string(" ") + argument;
  }
  return line;
}

// The machine and the view as the program has them when it starts drawing.
void set_up(const ExplorerView& view) {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = &scripted::machine().frame;
  if (view.arguments[0] == nullptr) {
    reset_view(1);
  } else {
    double number[5];
    for (int i = 0; i < 5; ++i) number[i] = decimal_value(view.arguments[static_cast<std::size_t>(i)]);
    set_view_corners(number[1], number[0], number[3], number[2], number[4], 1);
  }
  set_viewport_size(START_VIEWPORT_WIDTH);
  view_state.refine_enabled = 1;
}

// The reference's picture of a view, drawn once per run.
const Snapshot& reference_picture(const ExplorerView& view) {
  static std::map<std::string, Snapshot> drawn;
  auto found = drawn.find(view.name);
  if (found != drawn.end()) return found->second;
  set_up(view);
  const ViewState& v = view_state;
  const Extended hw = v.half_width, hh = v.half_height;
  render_view_reference(to_double(v.center_x - hw), to_double(hw * 2.0 / v.view_width), to_double(v.center_y + hh),
                        to_double(hh * 2.0 / v.view_height), to_iteration_count(v.max_iter));
  return drawn.emplace(view.name, frame_snapshot(scripted::machine().frame)).first->second;
}

// threads 0: as many as render_threads() gives by default (every core).
void BM_ExplorerView(benchmark::State& state, const ExplorerView& view, bool lanes, int threads) {
  const Snapshot& expected = reference_picture(view);
  set_render_threads(threads);
  set_point_lanes(lanes);
  set_up(view);
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = Clock::now();
    render_whole_viewport();
    const double taken = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(taken);
    seconds.push_back(taken);
  }
  const bool same = frame_snapshot(scripted::machine().frame) == expected;
  const int used = render_threads();
  set_point_lanes(true);
  set_render_threads(0);
  if (!same) {
    state.SkipWithError("the picture differs from render_view_reference's");
    return;
  }
  std::nth_element(seconds.begin(), seconds.begin() + static_cast<long>(seconds.size() / 2), seconds.end());
  state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
  state.counters["threads"] = used;
  state.SetLabel(command_line(view));
}

int register_benchmarks() {
  // A build without the x87 lanes times the one-point kernel alone.
  const bool have_lanes = point_batch_lanes() > 1;
  for (const ExplorerView& view : VIEWS) {
    for (const bool lanes : {false, true}) {
      if (lanes && !have_lanes) continue;
      for (const int threads : {1, 0}) {
        const std::string name = std::string("explorer_view/") + view.name + (lanes ? "/x87_lanes" : "/one_point") +
                                 (threads == 1 ? "/threads:1" : "/threads:all");
        benchmark::RegisterBenchmark(name.c_str(), BM_ExplorerView, view, lanes, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(view.renders);
      }
    }
  }
  return 0;
}

[[maybe_unused]] const int registered = register_benchmarks();

}  // namespace
