#include "reel/explorer_still.h"

#include <cstddef>
#include <memory>

#include "arith/traps.h"
#include "platform/frame.h"
#include "reel/picture.h"
#include "render/block_passes.h"
#include "render/point_kernel.h"

bool viewport_width_allowed(long width) {
  return width >= MIN_VIEWPORT_WIDTH && width <= MAX_VIEWPORT_WIDTH && width % 2 == 0;
}

int viewport_height(int width) { return (width * FRAME_HEIGHT / FRAME_WIDTH) & ~1; }

std::vector<std::uint8_t> render_explorer_still(const ReelView& view, int width) {
  const int height = viewport_height(width);
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!viewport_width_allowed(width)) return picture;

  // The whole screen, cleared, with the viewport centred as the explorer
  // places it: the refinement of the blocks at the viewport's edges reads the
  // pixels beyond them (the cleared surroundings, or at full width the start
  // of the next row).
  const auto screen = std::make_unique<Frame>();
  const block_passes::Rectangle viewport{screen.get(), ((FRAME_WIDTH - width) / 2) & ~1,
                                         ((FRAME_HEIGHT - height) / 2) & ~1, width, height};

  // The points of the explorer's pixels: the point of the top-left pixel and
  // the steps, each rounded to a double as the explorer hands them over.
  const PixelMapping map = pixel_mapping(view, width, height);
  const PointInputs in{view.param_re, view.param_im, view.limit};
  // The kernel gives plain_point_colour's colour for every point, sooner
  // where a point never escapes.
  const auto colour_of = [&in](Extended x, Extended y, std::uint16_t) { return point_colour(in, x, y); };
  {
    const ProgramArithmeticHeld arithmetic;
    block_passes::coarse_pass(viewport, map.x_left, map.x_step, map.y_top, map.y_step, view.limit, colour_of);
    block_passes::refine_pass(viewport, map.x_left, map.x_step, map.y_top, map.y_step, view.limit, colour_of);
  }

  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      const long offset = static_cast<long>(viewport.top + r) * FRAME_WIDTH + viewport.left + k;
      picture[static_cast<std::size_t>(r) * width + k] = frame_read(*screen, offset);
    }
  }
  return picture;
}
