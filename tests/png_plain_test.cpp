// The PNG encoder that needs neither libpng nor zlib (the page's), checked
// against both: libpng decodes each file (indices, palette, pixel shape, with
// every CRC checked), zlib inflates its IDAT stream (the Adler-32 checked),
// and the chunks are those that libpng's encoder writes for the same picture.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/png_image.h"
#include "formats/png_plain.h"

namespace {

struct Source {
  const std::string* bytes = nullptr;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (length > source->bytes->size() - source->at) png_error(png, "read past the end of the file");
  std::memcpy(data, source->bytes->data() + source->at, length);
  source->at += length;
}

struct Decoded {
  Source source;
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = -1, interlace = -1;
  std::vector<std::uint8_t> palette;  // red, green, blue of each entry
  bool has_shape = false;             // a pHYs chunk without a unit
  png_uint_32 across = 0, down = 0;
  std::vector<std::uint8_t> indices;
};

// libpng's errors come back by a long jump: everything this frame fills
// belongs to the caller's Decoded.
bool decode_with(png_structp png, png_infop info, Decoded& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  // A damaged chunk of any kind is an error, not a warning.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_read_fn(png, &out.source, read_bytes);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.colour_type, &out.interlace, nullptr, nullptr);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0) {
    for (int i = 0; i < count; ++i)
      out.palette.insert(out.palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
  }
  int unit = -1;
  out.has_shape = png_get_pHYs(png, info, &out.across, &out.down, &unit) != 0 && unit == PNG_RESOLUTION_UNKNOWN;
  if (out.bit_depth != 8 || out.colour_type != PNG_COLOR_TYPE_PALETTE || out.interlace != PNG_INTERLACE_NONE)
    return true;
  out.indices.assign(static_cast<std::size_t>(out.width) * out.height, 0);
  for (png_uint_32 y = 0; y < out.height; ++y)
    png_read_row(png, out.indices.data() + std::size_t{y} * out.width, nullptr);
  png_read_end(png, nullptr);
  return true;
}

bool decode(const std::string& bytes, Decoded& out) {
  out.source.bytes = &bytes;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = decode_with(png, info, out);
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// The chunk types in file order, a run of IDAT chunks as one; and the data of
// the IDAT chunks joined.
struct Chunks {
  std::vector<std::string> types;
  std::string stream;
};

Chunks chunks_of(const std::string& png) {
  Chunks chunks;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[i])); };
    const std::uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    const std::string type = png.substr(at + 4, 4);
    if (length > png.size() - at - 12) {
      chunks.types.push_back("(cut short)");
      break;
    }
    if (type == "IDAT") chunks.stream.append(png, at + 8, length);
    if (type != "IDAT" || chunks.types.empty() || chunks.types.back() != "IDAT") chunks.types.push_back(type);
    at += 12 + length;
  }
  return chunks;
}

std::uint32_t noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

struct Picture {
  const char* name;
  int width, height;
  std::function<std::uint8_t(int x, int y)> pixel;
  bool shaped;
};

const std::vector<Picture>& pictures() {
  static std::uint32_t state = 12345;
  static const std::vector<Picture> table = {
      {"one flat colour", 320, 200, [](int, int) { return std::uint8_t{37}; }, true},
      // The filter byte before each row is 0 too: runs go on across rows.
      {"black", 320, 200, [](int, int) { return std::uint8_t{0}; }, false},
      {"noise", 320, 200, [](int, int) { return static_cast<std::uint8_t>(noise(state)); }, true},
      // Every index takes 9 bits in the fixed codes: the worst case there.
      {"noise of high indices", 320, 200, [](int, int) { return static_cast<std::uint8_t>(noise(state) | 0x90); },
       false},
      // Runs of 700 pixels, which the filter byte at each row's start breaks.
      {"long runs across row ends", 320, 200,
       [](int x, int y) { return static_cast<std::uint8_t>((y * 320 + x) / 700 * 41); }, true},
      // Nothing repeats along a row, everything down a column.
      {"rows that repeat the row above", 320, 200,
       [](int x, int) { return static_cast<std::uint8_t>(x * 73 + x * x / 7); }, true},
      // Noise then runs, in several blocks that start at odd bit positions.
      {"the scaled screenshot's size, noise then runs", 1280, 960,
       [](int x, int y) {
         return y < 300 ? static_cast<std::uint8_t>(noise(state)) : static_cast<std::uint8_t>(x / 50 + y / 9);
       },
       false},
      {"one pixel", 1, 1, [](int, int) { return std::uint8_t{200}; }, true},
      {"one column", 1, 5000, [](int, int y) { return static_cast<std::uint8_t>(y / 1000 + 250); }, false},
      // The row above at the farthest distance a match can reach, and one past it.
      {"rows 32768 bytes apart", 32767, 3, [](int x, int) { return static_cast<std::uint8_t>(x * 7 + x / 256); },
       false},
      {"rows 32769 bytes apart", 32768, 2, [](int x, int) { return static_cast<std::uint8_t>(x * 7 + x / 256); },
       false},
  };
  return table;
}

RgbPalette test_palette() {
  RgbPalette palette{};
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(i * (c * 2 + 3) * 29 + c);
  }
  return palette;
}

TEST(PlainPng, DecodesAsWrittenWithTheChunksOfLibpng) {
  const RgbPalette palette = test_palette();
  for (const Picture& picture : pictures()) {
    SCOPED_TRACE(picture.name);
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x)
        indices[static_cast<std::size_t>(y) * picture.width + x] = picture.pixel(x, y);
    }
    const std::optional<PixelShape> shape = picture.shaped ? std::optional<PixelShape>(PixelShape{5, 6}) : std::nullopt;
    std::string error;
    const std::string png = encode_png_plain(indices, picture.width, picture.height, palette, error, shape);
    ASSERT_FALSE(png.empty()) << error;

    Decoded decoded;
    ASSERT_TRUE(decode(png, decoded));
    EXPECT_EQ(decoded.width, static_cast<png_uint_32>(picture.width));
    EXPECT_EQ(decoded.height, static_cast<png_uint_32>(picture.height));
    EXPECT_EQ(decoded.bit_depth, 8);
    EXPECT_EQ(decoded.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(decoded.interlace, PNG_INTERLACE_NONE);
    EXPECT_EQ(decoded.palette, std::vector<std::uint8_t>(palette.begin(), palette.end()));
    EXPECT_TRUE(decoded.indices == indices);
    EXPECT_EQ(decoded.has_shape, picture.shaped);
    if (picture.shaped) {
      // 5 wide to 6 high: 6 pixels per unit across, 5 down.
      EXPECT_EQ(decoded.across, 6u);
      EXPECT_EQ(decoded.down, 5u);
    }

    // The stream, inflated by zlib, is each row unfiltered behind a 0.
    const Chunks chunks = chunks_of(png);
    const std::size_t raw_size = static_cast<std::size_t>(picture.width + 1) * picture.height;
    std::vector<std::uint8_t> raw(raw_size + 1);
    uLongf raw_length = raw.size();
    ASSERT_EQ(
        uncompress(raw.data(), &raw_length, reinterpret_cast<const Bytef*>(chunks.stream.data()), chunks.stream.size()),
        Z_OK);
    ASSERT_EQ(raw_length, raw_size);
    for (int y = 0; y < picture.height; ++y) {
      const std::uint8_t* row = raw.data() + static_cast<std::size_t>(y) * (picture.width + 1);
      ASSERT_EQ(row[0], 0) << "row " << y;
      ASSERT_EQ(std::memcmp(row + 1, indices.data() + static_cast<std::size_t>(y) * picture.width, picture.width), 0)
          << "row " << y;
    }
    // Never more than stored blocks take: 5 bytes a 64 KiB, and zlib's 6.
    EXPECT_LE(chunks.stream.size(), raw_size + 5 * (raw_size / 65535 + 1) + 6);

    const std::string reference = encode_png(indices, picture.width, picture.height, palette, error, shape);
    ASSERT_FALSE(reference.empty()) << error;
    EXPECT_EQ(chunks.types, chunks_of(reference).types);
  }
}

// Wrong input gets what libpng's encoder gives it: no file and the same words.
TEST(PlainPng, RefusesWhatTheLibpngEncoderRefuses) {
  const RgbPalette palette{};
  const std::vector<std::uint8_t> twelve(12, 1);
  struct Case {
    const char* name;
    int width, height;
    std::optional<PixelShape> shape;
  };
  const Case cases[] = {
      {"fewer indices than pixels", 4, 4, std::nullopt},
      {"more indices than pixels", 4, 2, std::nullopt},
      {"no width", 0, 12, std::nullopt},
      {"a negative height", 12, -1, std::nullopt},
      {"a pixel shape of no width", 4, 3, PixelShape{0, 6}},
      {"a pixel shape too high for PNG", 4, 3, PixelShape{5, 0x80000000u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain_error, libpng_error;
    EXPECT_EQ(encode_png_plain(twelve, c.width, c.height, palette, plain_error, c.shape), "");
    EXPECT_EQ(encode_png(twelve, c.width, c.height, palette, libpng_error, c.shape), "");
    EXPECT_FALSE(plain_error.empty());
    EXPECT_EQ(plain_error, libpng_error);
  }
}

}  // namespace
