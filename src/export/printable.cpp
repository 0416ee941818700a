/*
 * Walks the text once, copying printable ASCII and whole UTF-8 sequences; where utf8_sequence
 * finds none, a single byte is escaped and the scan resumes at the next one.
 */
#include "export/printable.h"

namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes at the start
// of text, or 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A lower second byte would be an overlong form: E0 80 AF would spell '/', which one byte
    // already encodes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a sequence cut off by the end of text gives 0 before byte(1) is
  // read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Doubled to keep escapes unambiguous: byte 0x1B shows as \x1b, those four characters typed
    // out as \\x1b.
    if (c == '\\') {
      shown += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else if (const std::size_t length = c >= 0x80 ? utf8_sequence(text.substr(i)) : 0; length > 0) {
      shown.append(text.substr(i, length));
      i += length;
      continue;
    } else {
      shown += "\\x";
      shown += HEX[c >> 4];
      shown += HEX[c & 15];
    }
    ++i;
  }
  return shown;
}
