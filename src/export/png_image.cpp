#include "export/png_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// Where append_bytes collects the encoded file; libpng hands it back as the io pointer.
struct Output {
  std::string bytes;
  bool out_of_memory = false;
};

// Called from inside libpng's C code, through which no C++ exception may pass, so a failed append
// becomes a flag.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  try {
    out->bytes.append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    out->out_of_memory = true;
  }
  // Raised after the catch block has ended, since png_error jumps away and must not leave a
  // handler half finished.
  if (out->out_of_memory) png_error(png, "out of memory");
}

// Needed although it does nothing: given no flush function, libpng falls back on one that takes
// the io pointer for a stdio stream.
void flush_nothing(png_structp) {}

// Owned by the caller of libpng and not by the png struct, so the message can still be read after
// the struct is destroyed.
struct ErrorText {
  char text[200];
};

// libpng requires that its error handler not return. The message is copied first, cut to 199
// characters and terminated by hand, because strncpy leaves a full buffer without an end mark.
void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::strncpy(error->text, message, sizeof error->text - 1);
  error->text[sizeof error->text - 1] = '\0';
  png_longjmp(png, 1);
}

// Keeps libpng's warnings off standard error, where its default handler prints them.
void on_png_warning(png_structp, png_const_charp) {}

// All of libpng's work, in a frame that holds no C++ object, so that its
// error return by longjmp skips no destructor.
bool write_png(png_structp png, png_infop info, Output* out, const std::uint8_t* indices, int width, int height,
               const png_color* colours, const PixelShape* shape) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  // Indexed pictures compress best unfiltered; a middle level keeps the
  // encoder far behind the renderer in cost.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_PLTE(png, info, colours, 256);
  // pHYs counts pixels per unit: a pixel w wide and h high is h across, w down.
  if (shape != nullptr) png_set_pHYs(png, info, shape->height, shape->width, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r) {
    png_write_row(png, indices + static_cast<std::size_t>(r) * static_cast<std::size_t>(width));
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string encode_png(std::span<const std::uint8_t> indices, int width, int height,
                       const std::array<std::uint8_t, 768>& palette, std::string& error,
                       std::optional<PixelShape> pixel_shape) {
  if (pixel_shape && (pixel_shape->width == 0 || pixel_shape->height == 0 || pixel_shape->width > 0x7FFFFFFFu ||
                      pixel_shape->height > 0x7FFFFFFFu)) {
    error = "pixel shape out of range";
    return {};
  }
  if (width <= 0 || height <= 0 ||
      indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    error = "picture of the wrong size";
    return {};
  }
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};

  ErrorText error_text{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_text, on_png_error, on_png_warning);
  if (png == nullptr) {
    error = "cannot start the PNG encoder";
    return {};
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG encoder";
    return {};
  }
  Output out;
  out.bytes.reserve(indices.size() / 4 + 4096);
  const bool ok = write_png(png, info, &out, indices.data(), width, height, colours,
                            pixel_shape ? &*pixel_shape : nullptr);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    error = std::string("PNG encoding failed: ") + error_text.text;
    return {};
  }
  return std::move(out.bytes);
}

// Uses libpng's simplified interface, which reports failure by its return value and image.message,
// so no jump target is needed. The pixels must be width * height * 3 bytes, rows following one
// another without padding, as the row stride of 0 says.
std::string encode_rgb_png(const std::vector<std::uint8_t>& rgb, int width, int height, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  // libpng's fast setting: on our frames about 2.5 times quicker, and no
  // larger (a deep frame came out 3 % smaller than with the default).
  image.flags = PNG_IMAGE_FLAG_FAST;
  // One pass into a buffer of the most the picture can take, rather than a
  // pass to learn the size and another to write.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) {
    error = image.message;
    return {};
  }
  // The call has replaced size, at first the room available, by the bytes written; the unused tail
  // is cut off.
  png.resize(size);
  return png;
}
