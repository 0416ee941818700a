// The window and its picture, on a video driver chosen for a person to see:
// the frame through the colour registers, kept at the 4:3 shape of the
// monitor it was made for, letterboxed in a window of any size, scaled
// sharply: nearest neighbour to a whole multiple of the frame, then smoothed
// to the exact size.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/screenshot.h"

namespace screen {

// Starts SDL's video on a driver that shows a window a person can see; false
// with the reason when there is none. Once per process, before open_screen.
bool start_video(std::string& error);

struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // the frame, one texel per pixel
  SDL_Texture* sharp = nullptr;    // the frame at a whole multiple, smoothed when drawn
  SDL_Texture* help = nullptr;     // the help's text on its dark ground, made when first shown
  int help_width = 0;
  int help_height = 0;
  std::string help_text;          // what the help texture holds
  SDL_Texture* notice = nullptr;  // the notice's text on its dark ground
  int notice_width = 0;
  int notice_height = 0;
  std::string notice_text;  // what the notice texture holds
  int sharp_width = 0;
  int sharp_height = 0;
  bool render_targets = false;
  int max_texture_width = 0;
  int max_texture_height = 0;
  std::array<std::uint32_t, 256> colours{};
  std::chrono::nanoseconds refresh{};  // one refresh of the display the window is on
};

// The largest 4:3 rectangle centred in a width x height area.
SDL_Rect picture_rect(int width, int height);

// Opens the window titled "ZoomReel"; false with the reason when it cannot.
bool open_screen(Screen& screen, std::string& error);
void close_screen(Screen& screen);

// The picture's rectangle in window coordinates, the units of mouse motion.
SDL_Rect picture_rect_in_window(const Screen& screen);

// What the window draws over the scaled picture, never into the frame.
struct Overlay {
  std::string help;    // centred, as large as it fits in whole multiples; empty: none
  std::string notice;  // one line at the foot of the picture; empty: none
};

// Draws the frame with the palette and presents it (waiting for the vertical
// retrace where the renderer does), with the overlay's texts over the scaled
// picture, each on a dark ground; the frame itself is never touched.
void show(Screen& screen, const screenshot::Pixels& pixels, const machine::ShownPalette& palette,
          const Overlay& overlay = {});

void toggle_fullscreen(Screen& screen);
bool is_fullscreen(const Screen& screen);
// False while the window is minimised or hidden: nothing is drawn then.
bool is_visible(const Screen& screen);
// Re-reads the refresh rate of the display the window is on.
void update_refresh(Screen& screen);

}  // namespace screen
