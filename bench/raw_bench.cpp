// Raw data: the pass that writes it against the frame's own pass, its
// encoding, and a 600-frame movie of 1280 x 960 coloured again from it on
// every core (the files are eight frames of the movie, each linked under
// 75 frames' names, so that the folder costs eight frames of disk).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "pictures/picture.h"
#include "pictures/sequence.h"
#include "reel/options.h"
#include "reel/raw_frames.h"
#include "reel/recolour.h"

namespace {

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The movie of scripts/peer_speed: the whole set zoomed by 6e10 into the
// valley, 600 frames of 1280 x 960 at limit 8000.
Sequence seahorse_movie() {
  std::vector<ReelView> keys = {
      fit_view({{0.0, 0.0, -3.0, -2.25, 0.0, 0.0}, 8000}, 1280, 960),
      fit_view({{-0.743643887037151, 0.131825904205330, -5e-11, -3.75e-11, 0.0, 0.0}, 8000}, 1280, 960)};
  return timed_animation(std::move(keys), 600, true);
}

// A frame a fifth of the way in, 1280 x 960 at one sample a pixel on every
// core: its colours (range(0) = 0) against its raw data (1).
void BM_RawPass(benchmark::State& state) {
  const ReelView view = sequence_view(seahorse_movie(), 120);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(render_picture(view, 1280, 960, cores()));
    } else {
      benchmark::DoNotOptimize(raw_picture(view, 1280, 960, 1, cores()));
    }
  }
}
BENCHMARK(BM_RawPass)->Arg(0)->Arg(1)->ArgName("raw")->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder of the movie's raw data, made once and removed at the end.
class RawMovie {
 public:
  RawMovie() {
    char name[] = "/tmp/zoomreel-raw-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    dir_ = name;
    const Sequence movie = seahorse_movie();
    constexpr int DISTINCT = 8;
    for (int k = 0; k < DISTINCT; ++k) {
      const RawPicture raw = raw_picture(sequence_view(movie, 1 + k * 75), 1280, 960, 1, cores());
      if (!write_raw(dir_ + "/distinct-" + std::to_string(k), raw).ok()) std::abort();
      bytes_ += static_cast<double>(std::filesystem::file_size(dir_ + "/distinct-" + std::to_string(k)));
    }
    for (int f = 1; f <= 600; ++f) {
      char frame[32];
      std::snprintf(frame, sizeof frame, "/frame-%05d.exr", f);
      std::filesystem::create_hard_link(dir_ + "/distinct-" + std::to_string((f - 1) % DISTINCT), dir_ + frame);
    }
    bytes_ /= DISTINCT;
  }
  ~RawMovie() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }
  double bytes_per_frame() const { return bytes_; }

 private:
  std::string dir_;
  double bytes_ = 0;
};

// The file of one frame's raw data, compressed on one thread (range(0) = 1)
// or on every core (-1).
void BM_RawEncode(benchmark::State& state) {
  const RawPicture raw = raw_picture(sequence_view(seahorse_movie(), 120), 1280, 960, 1, cores());
  const int threads = state.range(0) < 0 ? cores() : static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(encode_raw(raw, threads));
}
BENCHMARK(BM_RawEncode)->Arg(1)->Arg(-1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The 600 frames coloured again through the palette (range(0) = 0) or in
// smooth colours (1), on every core.
void BM_RecolourMovie(benchmark::State& state) {
  static const RawMovie movie;
  ReelOptions options;
  options.recolour = movie.dir();
  options.out_dir = movie.dir() + "/png";
  options.smooth = state.range(0) != 0;
  options.force = true;
  options.quiet = true;
  for (auto _ : state) {
    if (run_recolour(options) != 0) state.SkipWithError("recolouring failed");
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["raw_megabytes_per_frame"] = movie.bytes_per_frame() / 1e6;
}
BENCHMARK(BM_RecolourMovie)->Arg(0)->Arg(1)->ArgName("smooth")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
