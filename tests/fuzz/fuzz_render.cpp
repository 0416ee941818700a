// render_view against render_view_reference: for any view, rectangle, limit,
// refinement flags, button state and starting picture, the two leave the
// identical Frame, read the buttons equally often and write nothing else.
// The Frame lives alone on the heap, so that any access outside it is caught.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "arith/faults.h"
#include "explore/render.h"
#include "scripted_platform.h"
#include "view/view_state.h"

namespace {

// Reads the fuzzer's bytes in order; zeros once they run out.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  template <typename T>
  T take() {
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
};

// A finite double: the raw bits when they are finite, or a small value near
// the set, so that both the wild and the interesting views are reached.
double take_real(Input& in, double scale) {
  const std::uint8_t mode = in.take<std::uint8_t>();
  if (mode & 1) {
    const double raw = in.take<double>();
    return std::isfinite(raw) ? raw : 0.0;
  }
  return scale * (static_cast<double>(in.take<std::int16_t>()) / 8192.0);
}

// How much work one input may cost: pixels times iterations.
constexpr long BUDGET = 1000000;

struct Case {
  double x_left, x_step, y_top, y_step;
  std::uint16_t iterations;
  std::int16_t buttons;
  ViewState view;
};

Case make_case(Input& in) {
  Case c{};
  c.x_left = take_real(in, 4.0);
  c.x_step = take_real(in, 0.05);
  c.y_top = take_real(in, 4.0);
  c.y_step = take_real(in, 0.05);
  c.view.param_re = take_real(in, 1.0);
  c.view.param_im = take_real(in, 1.0);

  const std::uint8_t shape = in.take<std::uint8_t>();
  int left, top, width, height;
  if (shape & 1) {
    // Anything the renderer accepts inside the frame: odd, 0 and 1 pixel sizes included.
    left = in.take<std::uint16_t>() % 320;
    top = in.take<std::uint16_t>() % 200;
    width = in.take<std::uint16_t>() % (321 - left);
    height = in.take<std::uint16_t>() % (201 - top);
  } else {
    // The invariants of the viewport and the pan's strips: even, inside the frame.
    left = 2 * (in.take<std::uint16_t>() % 160);
    top = 2 * (in.take<std::uint16_t>() % 100);
    width = 2 * (in.take<std::uint16_t>() % ((320 - left) / 2 + 1));
    height = 2 * (in.take<std::uint16_t>() % ((200 - top) / 2 + 1));
  }
  c.view.view_left = static_cast<std::int16_t>(left);
  c.view.view_top = static_cast<std::int16_t>(top);
  c.view.view_width = static_cast<std::int16_t>(width);
  c.view.view_height = static_cast<std::int16_t>(height);
  c.view.refine_only = (shape & 2) ? 1 : 0;
  c.view.refine_enabled = (shape & 4) ? 1 : 0;
  c.buttons = (shape & 8) ? static_cast<std::int16_t>(1 + (shape >> 4) % 7) : 0;

  // Limits: the special ones (0 = 65536, 1, 2) and ordinary ones, within the budget.
  const std::uint16_t raw_limit = in.take<std::uint16_t>();
  const long pixels = static_cast<long>(width < 2 ? 2 : width) * (height < 2 ? 2 : height);
  long most = BUDGET / pixels;
  if (most > 65535) most = 65535;
  c.iterations = static_cast<std::uint16_t>(raw_limit % (most + 1));
  if (c.iterations == 0 && most < 65535) c.iterations = 1 + raw_limit % 3;
  return c;
}

// A starting picture: what lies outside the rectangle is what its edge blocks
// compare against, and what lies inside is what refine_only refines.
void paint(Frame& frame, Input& in) {
  const std::uint8_t base = in.take<std::uint8_t>();
  const std::uint8_t stripes = in.take<std::uint8_t>();
  const std::uint32_t seed = in.take<std::uint32_t>();
  std::uint32_t s = seed | 1;
  for (long i = 0; i < FRAME_SIZE; ++i) {
    std::uint8_t colour = base;
    if (stripes & 1) colour = static_cast<std::uint8_t>(base + (i / 320) / (1 + (stripes >> 4)));
    if (stripes & 2) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      if ((s & 7) == 0) colour = static_cast<std::uint8_t>(s >> 8);
    }
    frame_write(frame, i, colour);
  }
}

bool same_view_state(const ViewState& a, const ViewState& b) {
  // Field by field: the record has padding.
  return std::memcmp(&a.param_re, &b.param_re, sizeof(double)) == 0 &&
         std::memcmp(&a.param_im, &b.param_im, sizeof(double)) == 0 && a.view_left == b.view_left &&
         a.view_top == b.view_top && a.view_width == b.view_width && a.view_height == b.view_height &&
         a.redraw == b.redraw && a.frame_count == b.frame_count && a.refine_enabled == b.refine_enabled &&
         a.refine_only == b.refine_only && a.screen == b.screen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const Case c = make_case(in);
  auto start = std::make_unique<Frame>();
  paint(*start, in);

  auto run = [&](auto renderer, Frame& frame, int& reads) {
    scripted::reset();
    scripted::machine().buttons = c.buttons;
    view_state = c.view;
    view_state.screen = &frame;
    enable_arithmetic_traps();  // as the program runs
    renderer(c.x_left, c.x_step, c.y_top, c.y_step, c.iterations);
    disable_arithmetic_traps();
    reads = static_cast<int>(scripted::count_of(scripted::CallKind::MOUSE_READ));
    ViewState expected = c.view;
    expected.screen = &frame;
    if (!same_view_state(view_state, expected)) {
      std::fprintf(stderr, "the renderer changed view_state\n");
      std::abort();
    }
  };

  auto reference = std::make_unique<Frame>(*start);
  auto fast = std::make_unique<Frame>(*start);
  int reference_reads = 0, fast_reads = 0;
  run(render_view_reference, *reference, reference_reads);
  run(render_view, *fast, fast_reads);

  if (reference_reads != 1 || fast_reads != 1) {
    std::fprintf(stderr, "button reads: reference %d, render_view %d\n", reference_reads, fast_reads);
    std::abort();
  }
  for (long i = 0; i < FRAME_SIZE; ++i) {
    if (frame_read(*reference, i) != frame_read(*fast, i)) {
      std::fprintf(stderr, "pixel (%ld, %ld): reference %u, render_view %u\n", i % 320, i / 320,
                   frame_read(*reference, i), frame_read(*fast, i));
      std::abort();
    }
  }
  return 0;
}
