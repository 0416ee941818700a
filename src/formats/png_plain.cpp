#include "formats/png_plain.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace {

// --- checksums --------------------------------------------------------------------

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();

// The CRC of a chunk: of its type and its data.
std::uint32_t chunk_crc(const std::string& type_and_data) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : type_and_data) c = CRC_TABLE[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
  constexpr std::uint32_t BASE = 65521;
  // 5552 bytes is the most that can be summed before b may pass 2^32.
  constexpr std::size_t RUN = 5552;
  std::uint32_t a = 1, b = 0;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t end = std::min(data.size(), at + RUN);
    for (; at < end; ++at) {
      a += data[at];
      b += a;
    }
    a %= BASE;
    b %= BASE;
  }
  return (b << 16) | a;
}

void put_u32(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value >> 24));
  out.push_back(static_cast<char>(value >> 16));
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value));
}

void put_chunk(std::string& png, const char* type, const char* data, std::size_t length) {
  std::string body(type, 4);
  body.append(data, length);
  put_u32(png, static_cast<std::uint32_t>(length));
  png += body;
  put_u32(png, chunk_crc(body));
}

// --- deflate ------------------------------------------------------------------------

// Bits go out from the least significant end of each byte; Huffman codes
// go most significant bit first, everything else least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    bits_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<char>(bits_ & 0xFF));
      bits_ >>= 8;
      filled_ -= 8;
    }
  }
  void put_code(std::uint32_t code, int count) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((code >> i) & 1u) << (count - 1 - i);
    put(reversed, count);
  }
  void align() {
    if (filled_ > 0) put(0, 8 - filled_);
  }
  int filled() const { return filled_; }

 private:
  std::string& out_;
  std::uint64_t bits_ = 0;
  int filled_ = 0;
};

constexpr std::array<std::uint16_t, 29> LENGTH_BASE = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> DISTANCE_BASE = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                         33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int SHORTEST_MATCH = 3;
constexpr int LONGEST_MATCH = 258;
constexpr std::size_t FARTHEST_MATCH = 32768;
// The most input a stored block holds, and so the most each block takes.
constexpr std::size_t BLOCK_INPUT = 65535;
constexpr unsigned END_OF_BLOCK = 256;

// The code of a length or a distance: the last entry whose base is not above it.
template <std::size_t N>
std::size_t code_of(const std::array<std::uint16_t, N>& bases, unsigned value) {
  std::size_t code = N - 1;
  while (bases[code] > value) --code;
  return code;
}

// The fixed code's lengths of the literal/length symbols.
int symbol_bits(unsigned symbol) { return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8; }

void put_symbol(BitWriter& bits, unsigned symbol) {
  if (symbol < 144)
    bits.put_code(0x30 + symbol, 8);
  else if (symbol < 256)
    bits.put_code(0x190 + (symbol - 144), 9);
  else if (symbol < 280)
    bits.put_code(symbol - 256, 7);
  else
    bits.put_code(0xC0 + (symbol - 280), 8);
}

// A literal (length 0) or a match of length bytes, distance back.
struct Token {
  std::uint16_t length;
  std::uint16_t value;  // the literal, or the distance
};

int token_bits(const Token& token) {
  if (token.length == 0) return symbol_bits(token.value);
  const std::size_t length_code = code_of(LENGTH_BASE, token.length);
  const std::size_t distance_code = code_of(DISTANCE_BASE, token.value);
  return symbol_bits(257 + static_cast<unsigned>(length_code)) + LENGTH_EXTRA[length_code] + 5 +
         DISTANCE_EXTRA[distance_code];
}

void put_token(BitWriter& bits, const Token& token) {
  if (token.length == 0) {
    put_symbol(bits, token.value);
    return;
  }
  const std::size_t length_code = code_of(LENGTH_BASE, token.length);
  put_symbol(bits, 257 + static_cast<unsigned>(length_code));
  bits.put(token.length - LENGTH_BASE[length_code], LENGTH_EXTRA[length_code]);
  const std::size_t distance_code = code_of(DISTANCE_BASE, token.value);
  bits.put_code(static_cast<std::uint32_t>(distance_code), 5);
  bits.put(token.value - DISTANCE_BASE[distance_code], DISTANCE_EXTRA[distance_code]);
}

// How far data[at..end) repeats the bytes `distance` before it, at most the
// longest match.
int repeat_length(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t end, std::size_t distance) {
  if (distance == 0 || distance > at || distance > FARTHEST_MATCH) return 0;
  const std::size_t most = std::min(end - at, static_cast<std::size_t>(LONGEST_MATCH));
  std::size_t length = 0;
  while (length < most && data[at + length] == data[at + length - distance]) ++length;
  return static_cast<int>(length);
}

// The longest match for the bytes at a place among earlier places: the byte
// before (a run), the row above, and the last few places where the same
// three bytes began, newest first, within the window.
class Matches {
 public:
  Matches(const std::vector<std::uint8_t>& data, std::size_t row_bytes)
      : data_(data), row_bytes_(row_bytes), newest_(HASHES, NONE), older_(FARTHEST_MATCH, NONE) {}

  // The longest match for data[at..end): its length and distance (a length
  // under the shortest match when there is none).
  std::pair<int, std::size_t> longest(std::size_t at, std::size_t end) const {
    std::pair<int, std::size_t> best{0, 0};
    const auto consider = [&](std::size_t distance) {
      const int length = repeat_length(data_, at, end, distance);
      if (length > best.first) best = {length, distance};
    };
    consider(1);
    consider(row_bytes_);
    if (at + 3 > data_.size()) return best;
    std::size_t place = newest_[hash(at)];
    for (int tries = 0; tries < TRIES && place != NONE && at - place <= FARTHEST_MATCH; ++tries) {
      if (best.first == LONGEST_MATCH) break;
      consider(at - place);
      place = older_[place % FARTHEST_MATCH];
    }
    return best;
  }

  // Notes the three bytes beginning at `at`, once the search from there is done.
  void add(std::size_t at) {
    if (at + 3 > data_.size()) return;
    const std::size_t h = hash(at);
    older_[at % FARTHEST_MATCH] = newest_[h];
    newest_[h] = at;
  }

 private:
  static constexpr std::size_t HASHES = 1 << 15;
  static constexpr std::size_t NONE = ~std::size_t{0};
  // How many earlier places of the same three bytes are tried.
  static constexpr int TRIES = 16;

  std::size_t hash(std::size_t at) const {
    return ((std::size_t{data_[at]} << 10) ^ (std::size_t{data_[at + 1]} << 5) ^ data_[at + 2]) % HASHES;
  }

  const std::vector<std::uint8_t>& data_;
  std::size_t row_bytes_;
  std::vector<std::size_t> newest_;  // by hash: the last place its three bytes began
  std::vector<std::size_t> older_;   // by place in the window: the place before it of the same hash
};

// The zlib stream of data: a header for deflate with a 32 KiB window, the
// blocks, and the Adler-32 of data. Rows of the picture are `row_bytes` apart.
void deflate_into(std::string& out, const std::vector<std::uint8_t>& data, std::size_t row_bytes) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // the fastest level; (0x78 * 256 + 0x01) is a multiple of 31
  BitWriter bits(out);
  std::vector<Token> tokens;
  Matches matches(data, row_bytes);
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = std::min(data.size(), start + BLOCK_INPUT);
    const bool last = end == data.size();
    tokens.clear();
    std::size_t coded_bits = 3 + symbol_bits(END_OF_BLOCK);
    for (std::size_t at = start; at < end;) {
      const auto [length, distance] = matches.longest(at, end);
      Token token{};
      if (length >= SHORTEST_MATCH) {
        token = Token{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
        for (int i = 0; i < length; ++i) matches.add(at++);
      } else {
        token = Token{0, data[at]};
        matches.add(at++);
      }
      coded_bits += static_cast<std::size_t>(token_bits(token));
      tokens.push_back(token);
    }
    const std::size_t padding = static_cast<std::size_t>((8 - (bits.filled() + 3) % 8) % 8);
    const std::size_t stored_bits = 3 + padding + 32 + 8 * (end - start);
    if (stored_bits < coded_bits) {
      bits.put(last ? 1 : 0, 1);
      bits.put(0, 2);  // stored
      bits.align();
      const auto length = static_cast<std::uint32_t>(end - start);
      bits.put(length, 16);
      bits.put(~length & 0xFFFF, 16);
      out.append(reinterpret_cast<const char*>(data.data() + start), end - start);
    } else {
      bits.put(last ? 1 : 0, 1);
      bits.put(1, 2);  // fixed Huffman codes
      for (const Token& token : tokens) put_token(bits, token);
      put_symbol(bits, END_OF_BLOCK);
    }
    start = end;
  }
  bits.align();
  put_u32(out, adler32(data));
}

}  // namespace

// Here, where every build has it, for the libpng encoder too.
const char* indexed_png_refusal(std::span<const std::uint8_t> indices, int width, int height,
                                std::optional<PixelShape> pixel_shape) {
  if (pixel_shape && (pixel_shape->width == 0 || pixel_shape->height == 0 || pixel_shape->width > 0x7FFFFFFFu ||
                      pixel_shape->height > 0x7FFFFFFFu)) {
    return "pixel shape out of range";
  }
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(indices.size()) !=
          static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height)) {
    return "picture of the wrong size";
  }
  return nullptr;
}

std::string encode_png_plain(std::span<const std::uint8_t> indices, int width, int height, const RgbPalette& palette,
                             std::string& error, std::optional<PixelShape> pixel_shape) {
  if (const char* refusal = indexed_png_refusal(indices, width, height, pixel_shape)) {
    error = refusal;
    return {};
  }
  // Each row behind its filter byte (0: none).
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) + 1;
  if (row_bytes * static_cast<std::uint64_t>(height) > std::numeric_limits<std::size_t>::max() / 2) {
    error = "picture too large";
    return {};
  }
  try {
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(row_bytes * static_cast<std::uint64_t>(height)));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      const std::size_t w = static_cast<std::size_t>(width);
      std::copy_n(indices.data() + y * w, w, rows.data() + y * (w + 1) + 1);
    }
    std::string stream;
    stream.reserve(rows.size() / 4 + 64);
    deflate_into(stream, rows, static_cast<std::size_t>(row_bytes));
    rows = {};

    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header +=
        std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits an index, indexed colour, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header.data(), header.size());
    put_chunk(png, "PLTE", reinterpret_cast<const char*>(palette.data()), palette.size());
    if (pixel_shape) {
      // pHYs counts pixels per unit: a pixel w wide and h high is h across, w down.
      std::string shape;
      put_u32(shape, pixel_shape->height);
      put_u32(shape, pixel_shape->width);
      shape.push_back('\0');  // no unit: the aspect alone
      put_chunk(png, "pHYs", shape.data(), shape.size());
    }
    constexpr std::size_t IDAT_BYTES = 1 << 16;
    for (std::size_t at = 0; at < stream.size(); at += IDAT_BYTES) {
      put_chunk(png, "IDAT", stream.data() + at, std::min(IDAT_BYTES, stream.size() - at));
    }
    put_chunk(png, "IEND", "", 0);
    return png;
  } catch (const std::bad_alloc&) {
    error = "PNG encoding failed: out of memory";
    return {};
  }
}
