// Test driver for the end-to-end test: reads a screenshot of the running
// explorer and finds the view it shows. It renders in-process, with the same
// core, the start-up view zoomed in k times at the home position (as the
// left button does), for k from a lowest to a highest count, with and without
// the refinement pass, and compares every pixel. The screenshot's palette
// must be the built palette, each 6-bit intensity v shown as (v*255+31)/63.
//
//   zoomreel_expect SCREENSHOT.png LOWEST HIGHEST
//
// Prints "steps K refined" or "steps K coarse" and exits 0 on a match; exits
// 1 when the file is a picture of something else, 2 when it cannot be read
// (not written whole yet, say).
//
//   zoomreel_expect --viewport-still SCREENSHOT.png STILL.png WIDTH
//
// Compares a still with the explorer's pixels (zoomreel-render --viewport
// WIDTH) with the viewport of that width in the screenshot, centred as the
// explorer centres it: every pixel must have the still's colour index, and
// the palettes must agree. Prints how many pixels agree; exits 0 on a match,
// 1 otherwise, 2 when a file cannot be read.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "arith/extended.h"
#include "device/display.h"
#include "explore/render.h"
#include "kernel/palette_table.h"
#include "scripted_platform.h"
#include "view/view_state.h"
#include "view/viewport.h"

namespace {

struct Screenshot {
  std::vector<std::uint8_t> pixels;  // 320 x 200 indices
  std::vector<std::uint8_t> rgb;     // the palette, 3 bytes per entry
};

// Reads an open PNG file; libpng's errors come back by a long jump, so
// nothing here owns a resource that must be released on the way out.
bool read_png_from(std::FILE* file, const char* path, Screenshot& shot, png_uint_32 want_width,
                   png_uint_32 want_height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const auto width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width != want_width || height != want_height || png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != 8) {
    std::fprintf(stderr, "%s: not an 8-bit indexed %u x %u picture\n", path, want_width, want_height);
    std::exit(1);
  }
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  shot.rgb.clear();
  for (int i = 0; i < count; ++i) {
    shot.rgb.push_back(colours[i].red);
    shot.rgb.push_back(colours[i].green);
    shot.rgb.push_back(colours[i].blue);
  }
  shot.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = shot.pixels.data() + y * width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool read_png(const char* path, Screenshot& shot, png_uint_32 width = 320, png_uint_32 height = 200) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  const bool read = read_png_from(file, path, shot, width, height);
  std::fclose(file);
  return read;
}

// The start-up of the program: default view, viewport of 160, refinement on.
void start_view() {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = display_memory();
  reset_view(1);
  set_viewport_size(160.0);
  view_state.refine_enabled = 1;
}

// One left-button step with the mouse at home: both half extents times 0.9,
// the limit times 1.02 while below its bound, the centre moved by nothing.
void zoom_in() {
  ViewState& v = view_state;
  v.half_width = to_double(Extended{v.half_width} * 0.9);
  v.half_height = to_double(Extended{v.half_height} * 0.9);
  if (v.max_iter < 64249.999999940395) v.max_iter = to_double(Extended{v.max_iter} * 1.02);
  v.center_x = to_double(v.center_x + Extended{0.0} * v.half_width * 0.5 / 40.0);
  v.center_y = to_double(v.center_y + Extended{0.0} * v.half_height * 0.5 / 20.0);
}

void render_whole_viewport(bool button_held) {
  ViewState& v = view_state;
  scripted::machine().buttons = button_held ? 1 : 0;  // a held button skips the refinement
  render_view(to_double(v.center_x - Extended{v.half_width}), to_double(Extended{v.half_width} * 2.0 / v.view_width),
              to_double(v.center_y + Extended{v.half_height}), to_double(Extended{v.half_height} * 2.0 / v.view_height),
              to_iteration_count(v.max_iter));
}

// The --viewport-still comparison.
int compare_viewport_still(const char* screenshot_path, const char* still_path, int width) {
  if (width < 6 || width > 320 || width % 2 != 0) {
    std::fprintf(stderr, "not a viewport width: %d\n", width);
    return 2;
  }
  const int height = (width * 200 / 320) & ~1;
  const int left = ((320 - width) / 2) & ~1, top = ((200 - height) / 2) & ~1;
  Screenshot shot, still;
  if (!read_png(screenshot_path, shot) ||
      !read_png(still_path, still, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height))) {
    return 2;
  }
  if (shot.rgb != still.rgb) {
    std::fprintf(stderr, "%s and %s have different palettes\n", screenshot_path, still_path);
    return 1;
  }
  long differing = 0;
  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      differing += shot.pixels[(top + r) * 320 + left + k] != still.pixels[r * width + k];
    }
  }
  if (differing != 0) {
    std::fprintf(stderr, "%ld of the viewport's %d pixels differ from the still\n", differing, width * height);
    return 1;
  }
  std::printf("all %d pixels agree\n", width * height);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--viewport-still") == 0) {
    return compare_viewport_still(argv[2], argv[3], std::atoi(argv[4]));
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SCREENSHOT.png LOWEST HIGHEST\n", argv[0]);
    return 2;
  }
  Screenshot shot;
  if (!read_png(argv[1], shot)) return 2;
  const int lowest = std::atoi(argv[2]), highest = std::atoi(argv[3]);

  const Palette palette = compute_palette();
  if (shot.rgb.size() != std::size_t{PALETTE_ENTRIES} * 3) {
    std::fprintf(stderr, "%s: %zu palette entries, not 256\n", argv[1], shot.rgb.size() / 3);
    return 1;
  }
  for (int i = 0; i < VGA_PALETTE_BYTES; ++i) {
    const int shown = (palette.rgb[i] * 255 + 31) / 63;
    if (shot.rgb[i] != shown) {
      std::fprintf(stderr, "%s: palette entry %d component %d is %d, not %d\n", argv[1], i / 3, i % 3, shot.rgb[i],
                   shown);
      return 1;
    }
  }

  int best_k = -1;
  long best_differences = 64001;
  for (int k = 0; k <= highest; ++k) {
    if (k >= lowest) {
      for (bool coarse : {false, true}) {
        start_view();
        for (int i = 0; i < k; ++i) zoom_in();
        render_whole_viewport(coarse);
        const Frame& frame = *display_memory();
        long differences = 0;
        for (long i = 0; i < FRAME_SIZE; ++i) differences += frame_read(frame, i) != shot.pixels[i];
        if (differences == 0) {
          std::printf("steps %d %s\n", k, coarse ? "coarse" : "refined");
          return 0;
        }
        if (differences < best_differences) {
          best_differences = differences;
          best_k = k;
        }
      }
    }
  }
  std::fprintf(stderr, "%s: no view zoomed %d to %d steps matches (closest: %d steps, %ld pixels differ)\n", argv[1],
               lowest, highest, best_k, best_differences);
  return 1;
}
