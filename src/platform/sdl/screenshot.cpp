#include "platform/sdl/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace screenshot {
namespace {

struct PngFailure {
  char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump: nothing in this frame has a destructor.
bool write_png(std::FILE* file, const Pixels& pixels, const machine::ShownPalette& palette,
               PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (!png) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_color colours[256];
  png_bytep rows[FRAME_HEIGHT];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = palette[i * 3 + 0];
    colours[i].green = palette[i * 3 + 1];
    colours[i].blue = palette[i * 3 + 2];
  }
  for (int y = 0; y < FRAME_HEIGHT; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + y * FRAME_WIDTH);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, FRAME_WIDTH, FRAME_HEIGHT, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result write_screenshot(const std::string& directory, const Pixels& pixels,
                        const machine::ShownPalette& palette) {
  const std::string prefix = directory.empty() ? std::string{} : directory + "/";
  for (int number = 0; number < 100000; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "zoomreel_%03d.png", number);
    const std::string path = prefix + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Result{false, path, std::strerror(errno)};
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
      const int saved = errno;
      close(fd);
      unlink(path.c_str());
      return Result{false, path, std::strerror(saved)};
    }
    PngFailure failure{};
    errno = 0;
    const bool encoded = write_png(file, pixels, palette, &failure);
    const int saved = errno;
    const bool flushed = std::fflush(file) == 0;
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (encoded && flushed && closed) return Result{true, path, {}};
    unlink(path.c_str());
    if (!encoded) {
      std::string why = failure.message;
      if (saved != 0 && why.find("Write") != std::string::npos) why += std::string(": ") + std::strerror(saved);
      return Result{false, path, why};
    }
    return Result{false, path, std::strerror(flushed ? errno : flush_errno)};
  }
  return Result{false, prefix + "zoomreel_*.png", "no free name left"};
}

}  // namespace screenshot
