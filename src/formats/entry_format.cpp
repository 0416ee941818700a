/*
 * Builds the four CR LF-ended lines of an entry from values already formatted as text. Each line
 * function puts the header's words in order, with field() making the name=value pairs; joined()
 * prepares a field of several values beforehand. Nothing here checks the values.
 */
#include "formats/entry_format.h"

namespace entry_format {
namespace {

// The explorer's own spacing: the name padded before the brace, two spaces
// of indent, and three before the colouring after the perturbation.
constexpr std::string_view NAME_PADDING = "         ";
constexpr std::string_view INDENT = "  ";

std::string field(std::string_view name, std::string_view value) {
  std::string text(name);
  text += '=';
  text += value;
  return text;
}

}  // namespace

std::string head_line(long number, std::string_view diameter, std::string_view limit, std::string_view view,
                      std::string_view deep) {
  std::string line(NAME);
  line += std::to_string(number);
  line += NAME_PADDING;
  line += std::string(OPEN) + " " + std::string(COMMENT) + " " + field(DIAMETER, diameter) + ", " + field(LIMIT, limit);
  if (!view.empty()) line += " " + field(VIEW, view);
  if (!deep.empty()) line += " " + field(DEEP, deep);
  line += LINE_END;
  return line;
}

std::string reset_line(std::string_view corners, std::string_view limit) {
  std::string line(INDENT);
  line += std::string(RESET) + " " + std::string(TYPE) + " " + field(CORNERS, corners) + " " + field(LIMIT, limit);
  line += LINE_END;
  return line;
}

std::string colour_line(std::string_view params) {
  std::string line;
  // The space added here and the two of the indent below make the three before the colouring;
  // without params only the indent remains.
  if (!params.empty()) line += std::string(INDENT) + field(PARAMS, params) + " ";
  line += std::string(INDENT) + std::string(COLOURS) + " " + std::string(INSIDE) + " " + std::string(BAILOUT);
  line += LINE_END;
  return line;
}

std::string close_line() { return std::string(INDENT) + std::string(CLOSE) + std::string(LINE_END); }

std::string joined(std::initializer_list<std::string> values) {
  std::string text;
  bool first = true;
  for (const std::string& value : values) {
    // The slash goes before each value but the first, so empty values keep their place: "1", "",
    // "2" gives "1//2", and an empty list gives an empty text.
    if (!first) text += '/';
    text += value;
    first = false;
  }
  return text;
}

}  // namespace entry_format
