// encode_png where there is no libpng (the page's build): the encoder of
// png_plain, which needs neither libpng nor zlib.
#include "formats/png_image.h"
#include "formats/png_plain.h"

std::string encode_png(std::span<const std::uint8_t> indices, int width, int height, const RgbPalette& palette,
                       std::string& error, std::optional<PixelShape> pixel_shape) {
  return encode_png_plain(indices, width, height, palette, error, pixel_shape);
}
