// What a pan saves: a scroll by two columns (one unit of mouse motion) and
// its strip, against a render of the whole viewport, at the full-screen size.
#include <benchmark/benchmark.h>

#include "explore/pan.h"
#include "explore/render.h"
#include "scripted_platform.h"
#include "view/viewport.h"

namespace {

void set_up_full_screen() {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = &scripted::machine().frame;
  view_state.refine_enabled = 1;
  reset_view(1);
  set_viewport_size(320.0);
  render_view(3.0, -6.0 / 320, -2.25, -4.5 / 200, 50);
}

void BM_PanTwoColumns(benchmark::State& state) {
  set_up_full_screen();
  int direction = 1;
  for (auto _ : state) {
    scripted::machine().column = static_cast<std::int16_t>(160 + direction);  // one unit right, then left
    pan_view();
    direction = -direction;
    scripted::forget_calls();  // the record would grow by every iteration's calls
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PanTwoColumns)->Unit(benchmark::kMicrosecond);

void BM_WholeViewport(benchmark::State& state) {
  set_up_full_screen();
  for (auto _ : state) {
    render_view(3.0, -6.0 / 320, -2.25, -4.5 / 200, 50);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeViewport)->Unit(benchmark::kMicrosecond);

}  // namespace
