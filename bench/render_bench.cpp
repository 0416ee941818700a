#include <benchmark/benchmark.h>

#include "render/render.h"
#include "scripted_platform.h"
#include "view/viewport.h"

namespace {

void set_up_default_view(int width) {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = &scripted::machine().frame;
  view_state.refine_enabled = 1;
  reset_view(1);
  set_viewport_size(width);
}

void BM_ReferenceDefaultView(benchmark::State& state) {
  set_up_default_view(320);
  const auto limit = static_cast<std::uint16_t>(state.range(0));
  for (auto _ : state) {
    render_view_reference(3.0, -6.0 / 320, -2.25, -4.5 / 200, limit);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReferenceDefaultView)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
