#include "platform/sdl/screen.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/sdl/text_font.h"

namespace screen {
namespace {

constexpr int DEFAULT_REFRESH_HZ = 60;

// The window's first size: the largest whole multiple of 320 x 240 that
// leaves some of the desktop free, at least 320 x 240.
void initial_size(int* width, int* height) {
  int multiple = 3;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    multiple = std::min(usable.w * 85 / 100 / 320, usable.h * 85 / 100 / 240);
    multiple = std::clamp(multiple, 1, 4);
  }
  *width = 320 * multiple;
  *height = 240 * multiple;
}

void destroy_textures(Screen& screen) {
  if (screen.notice) SDL_DestroyTexture(screen.notice);
  screen.notice = nullptr;
  screen.notice_width = screen.notice_height = 0;
  screen.notice_text.clear();
  screen.help_text.clear();
  if (screen.help) SDL_DestroyTexture(screen.help);
  if (screen.sharp) SDL_DestroyTexture(screen.sharp);
  if (screen.picture) SDL_DestroyTexture(screen.picture);
  screen.help = nullptr;
  screen.sharp = nullptr;
  screen.picture = nullptr;
  screen.help_width = screen.help_height = 0;
  screen.sharp_width = screen.sharp_height = 0;
}

// A text in white on a translucent black ground, one cell of margin around
// it, one texel per font pixel; kept while the text stays the same.
bool ensure_text_texture(Screen& screen, const std::string& text, SDL_Texture*& texture, int& texture_width,
                         int& texture_height, std::string& held) {
  if (texture && held == text) return true;
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  held.clear();
  const text_font::Extent extent = text_font::text_extent(text);
  const int width = (extent.columns + 2) * text_font::CELL_WIDTH;
  const int height = (extent.lines + 2) * text_font::CELL_HEIGHT;
  std::vector<std::uint32_t> texels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xE0000000u);
  text_font::draw_text(texels.data(), width, height, text_font::CELL_WIDTH, text_font::CELL_HEIGHT, text, 0xFFFFFFFFu);
  texture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!texture) return false;
  SDL_UpdateTexture(texture, nullptr, texels.data(), width * static_cast<int>(sizeof(std::uint32_t)));
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  texture_width = width;
  texture_height = height;
  held = text;
  return true;
}

// A text's rectangle over the picture at the largest whole multiple that
// fits (at most `largest`), or shrunk to fit a picture smaller than the text;
// centred across, and down too unless it goes to the foot.
SDL_Rect text_rect(int text_width, int text_height, const SDL_Rect& picture, int largest, bool at_foot) {
  const int scale = std::min({picture.w / text_width, picture.h / text_height, largest});
  SDL_Rect rect{0, 0, text_width * scale, text_height * scale};
  if (scale < 1) {
    const long across = static_cast<long>(picture.w) * text_height;
    const long down = static_cast<long>(picture.h) * text_width;
    rect.w = across <= down ? picture.w : static_cast<int>(down / text_height);
    rect.h = across <= down ? static_cast<int>(across / text_width) : picture.h;
  }
  rect.x = picture.x + (picture.w - rect.w) / 2;
  rect.y = at_foot ? picture.y + picture.h - rect.h : picture.y + (picture.h - rect.h) / 2;
  return rect;
}

void draw_text_texture(Screen& screen, SDL_Texture* texture, int width, const SDL_Rect& where) {
  // Shrunk, the text keeps more of its shape blended than with pixels dropped.
  SDL_SetTextureScaleMode(texture, where.w < width ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_RenderCopy(screen.renderer, texture, nullptr, &where);
}

bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool ensure_sharp_texture(Screen& screen, int width, int height) {
  if (screen.sharp && screen.sharp_width == width && screen.sharp_height == height) return true;
  if (screen.sharp) SDL_DestroyTexture(screen.sharp);
  screen.sharp = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (!screen.sharp) {
    screen.render_targets = false;  // draw the frame directly from now on
    return false;
  }
  SDL_SetTextureScaleMode(screen.sharp, SDL_ScaleModeLinear);
  screen.sharp_width = width;
  screen.sharp_height = height;
  return true;
}

}  // namespace

// SDL would fall back to drivers that draw nowhere (offscreen, dummy) when
// there is no display; those count as no display here, unless SDL_VIDEODRIVER
// asks for one by name.
bool start_video(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal ends the process as usual
  if (environment_set("SDL_VIDEODRIVER")) {
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    error = SDL_GetError();
    return false;
  }
  if (SDL_Init(0) != 0) {
    error = SDL_GetError();
    return false;
  }
  // On a Wayland desktop DISPLAY is often set too, for programs that need X:
  // the window goes to the Wayland server itself, not through that.
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) drivers.emplace_back(SDL_GetVideoDriver(i));
  if (environment_set("WAYLAND_DISPLAY")) {
    std::stable_partition(drivers.begin(), drivers.end(), [](const std::string& d) { return d == "wayland"; });
  }
  std::string reason;
  for (const std::string& driver : drivers) {
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    // Asking these without their server only prints noise of their own.
    if (driver == "x11" && !environment_set("DISPLAY")) continue;
    if (driver == "wayland" && !environment_set("WAYLAND_DISPLAY") && !environment_set("XDG_RUNTIME_DIR")) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    std::string why = SDL_GetError();
    if (driver == "x11") why = std::string("cannot connect to the X display \"") + std::getenv("DISPLAY") + "\"";
    if (reason.empty()) reason = why;  // the first is the one the user expects to work
  }
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY")) reason = "no display (DISPLAY is not set)";
  error = reason.empty() ? std::string("no video driver") : reason;
  return false;
}

SDL_Rect picture_rect(int width, int height) {
  SDL_Rect rect{0, 0, width, height};
  if (width <= 0 || height <= 0) return SDL_Rect{0, 0, 0, 0};
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    rect.h = height;
    rect.w = static_cast<int>((static_cast<long>(height) * 8 + 3) / 6);  // height * 4 / 3, rounded
  } else {
    rect.w = width;
    rect.h = static_cast<int>((static_cast<long>(width) * 6 + 4) / 8);  // width * 3 / 4, rounded
  }
  rect.w = std::min(rect.w, width);
  rect.h = std::min(rect.h, height);
  rect.x = (width - rect.w) / 2;
  rect.y = (height - rect.h) / 2;
  return rect;
}

bool open_screen(Screen& screen, std::string& error) {
  int width, height;
  initial_size(&width, &height);
  // Hidden until the renderer is made: a renderer that needs another kind of
  // window has SDL replace the window, and a shown one would flash up on the
  // desktop and vanish before the real one appears.
  screen.window = SDL_CreateWindow("ZoomReel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!screen.window) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(screen.window, 160, 120);

  screen.renderer = SDL_CreateRenderer(
      screen.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  if (!screen.renderer) screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
  if (!screen.renderer) screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_SOFTWARE);
  if (!screen.renderer) {
    error = SDL_GetError();
    SDL_DestroyWindow(screen.window);
    screen.window = nullptr;
    return false;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(screen.renderer, &info);
  screen.render_targets = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  screen.max_texture_width = info.max_texture_width > 0 ? info.max_texture_width : 4096;
  screen.max_texture_height = info.max_texture_height > 0 ? info.max_texture_height : 4096;

  screen.picture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     FRAME_WIDTH, FRAME_HEIGHT);
  if (!screen.picture) {
    error = SDL_GetError();
    close_screen(screen);
    return false;
  }
  SDL_SetTextureScaleMode(screen.picture, SDL_ScaleModeNearest);
  SDL_ShowWindow(screen.window);
  update_refresh(screen);
  return true;
}

void close_screen(Screen& screen) {
  destroy_textures(screen);
  if (screen.renderer) SDL_DestroyRenderer(screen.renderer);
  if (screen.window) SDL_DestroyWindow(screen.window);
  screen.renderer = nullptr;
  screen.window = nullptr;
}

SDL_Rect picture_rect_in_window(const Screen& screen) {
  int width = 0, height = 0;
  SDL_GetWindowSize(screen.window, &width, &height);
  return picture_rect(width, height);
}

void show(Screen& screen, const screenshot::Pixels& pixels, const machine::ShownPalette& palette,
          const Overlay& overlay) {
  for (int i = 0; i < 256; ++i) {
    screen.colours[i] = 0xFF000000u | (std::uint32_t{palette[i * 3]} << 16) | (std::uint32_t{palette[i * 3 + 1]} << 8) |
                        std::uint32_t{palette[i * 3 + 2]};
  }
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(screen.picture, nullptr, &texels, &pitch) == 0) {
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) + y * pitch);
      const std::uint8_t* source = pixels.data() + y * FRAME_WIDTH;
      for (int x = 0; x < FRAME_WIDTH; ++x) row[x] = screen.colours[source[x]];
    }
    SDL_UnlockTexture(screen.picture);
  }

  int out_width = 0, out_height = 0;
  SDL_GetRendererOutputSize(screen.renderer, &out_width, &out_height);
  const SDL_Rect target = picture_rect(out_width, out_height);

  SDL_Texture* drawn = screen.picture;
  if (screen.render_targets && target.w > 0 && target.h > 0) {
    // Nearest neighbour to the whole multiple at or just above the shown size,
    // so that the smoothing down to that size only softens the pixel edges.
    const int columns =
        std::clamp((target.w + FRAME_WIDTH - 1) / FRAME_WIDTH, 1, std::max(1, screen.max_texture_width / FRAME_WIDTH));
    const int rows = std::clamp((target.h + FRAME_HEIGHT - 1) / FRAME_HEIGHT, 1,
                                std::max(1, screen.max_texture_height / FRAME_HEIGHT));
    if (ensure_sharp_texture(screen, columns * FRAME_WIDTH, rows * FRAME_HEIGHT) &&
        SDL_SetRenderTarget(screen.renderer, screen.sharp) == 0) {
      SDL_RenderCopy(screen.renderer, screen.picture, nullptr, nullptr);
      SDL_SetRenderTarget(screen.renderer, nullptr);
      drawn = screen.sharp;
    }
  }
  SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
  SDL_RenderClear(screen.renderer);
  SDL_RenderCopy(screen.renderer, drawn, nullptr, &target);
  if (!overlay.help.empty() && target.w > 0 && target.h > 0 &&
      ensure_text_texture(screen, overlay.help, screen.help, screen.help_width, screen.help_height, screen.help_text)) {
    draw_text_texture(screen, screen.help, screen.help_width,
                      text_rect(screen.help_width, screen.help_height, target, INT_MAX, false));
  }
  if (!overlay.notice.empty() && target.w > 0 && target.h > 0 &&
      ensure_text_texture(screen, overlay.notice, screen.notice, screen.notice_width, screen.notice_height,
                          screen.notice_text)) {
    // About the size of the picture's own pixels at twice the frame's height:
    // read at a glance, yet small beside the picture.
    const int largest = std::max(1, target.h / (2 * FRAME_HEIGHT));
    draw_text_texture(screen, screen.notice, screen.notice_width,
                      text_rect(screen.notice_width, screen.notice_height, target, largest, true));
  }
  SDL_RenderPresent(screen.renderer);
}

void toggle_fullscreen(Screen& screen) {
  const bool full = (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(screen.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

bool is_fullscreen(const Screen& screen) { return (SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool is_visible(const Screen& screen) {
  const Uint32 flags = SDL_GetWindowFlags(screen.window);
  return (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

void update_refresh(Screen& screen) {
  int hz = DEFAULT_REFRESH_HZ;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(screen.window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  hz = std::clamp(hz, 24, 360);
  screen.refresh = std::chrono::nanoseconds(1000000000LL / hz);
}

}  // namespace screen
