#include "formats/keyframe_reader.h"

#include <cmath>
#include <optional>

#include "arith/decimal.h"
#include "formats/corners.h"
#include "formats/entry_format.h"
#include "formats/printable.h"

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = last ? text.size() : end + 1;
  }
  return lines;
}

// Fields are separated by spaces; the explorer's own spacing (two spaces of
// indent, three before "colors=" after the perturbation) is accepted, and so
// is any other run of spaces or tabs, which changes nothing about the values.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

bool starts_entry(std::string_view line) {
  const auto fields = split_fields(line);
  return !fields.empty() && fields[0].substr(0, entry_format::NAME.size()) == entry_format::NAME;
}

// A decimal real as the explorer writes it, the whole field: sign, digits
// with an optional point, optional exponent.
std::optional<double> parse_real(std::string_view text) {
  if (text.empty() || decimal_length(text) != text.size()) return std::nullopt;
  const double value = decimal_value(text);
  // Beyond the double range: no view the explorer can hold.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long> parse_count(std::string_view text, long max) { return parse_whole(text, 0, max, 9); }

// "name=value" with the name given; the value, or nothing.
std::optional<std::string_view> field_value(std::string_view field, std::string_view name) {
  if (field.size() < name.size() + 1 || field.substr(0, name.size()) != name || field[name.size()] != '=') {
    return std::nullopt;
  }
  return field.substr(name.size() + 1);
}

// Values separated by '/', exactly `count` of them.
std::optional<std::vector<double>> parse_reals(std::string_view text, std::size_t count) {
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const auto value = parse_real(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (!value) return std::nullopt;
    values.push_back(*value);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (values.size() != count) return std::nullopt;
  return values;
}

struct Failure {
  int line;
  std::string message;
};

std::string quoted(std::string_view line) {
  constexpr std::size_t SHOWN = 60;
  // Escaped, so that a line of a binary file shows what it holds and cannot
  // garble the terminal.
  std::string text = "\"" + printable(line.substr(0, SHOWN));
  if (line.size() > SHOWN) text += "...";
  return text + "\"";
}

// One line of an entry, with its number in the file for the messages.
struct EntryLine {
  std::string_view text;
  int number;
};

std::string found(std::string_view form, std::string_view line) {
  return "expected \"" + std::string(form) + "\", found " + quoted(line);
}

std::string not_a_limit(std::string_view field) {
  return std::string(entry_format::LIMIT) + " is not a count from 0 to " + std::to_string(entry_format::MOST_MAXITER) +
         ": " + quoted(field);
}

// What the first line holds.
struct Head {
  long number;
  long limit;
  std::optional<std::vector<double>> exact;  // the explorer's own view, where the corners cannot hold it
  std::optional<DeepEntry> deep;             // a view at any depth
};

// deep=<cx>/<cy>/<hw>/<hh>/<N>: four decimals, the extents not zero, and a
// limit from 1 to MOST_DEEP_LIMIT.
std::optional<DeepEntry> parse_deep(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 5) return std::nullopt;
  for (int k = 0; k < 4; ++k) {
    if (!is_deep_decimal(parts[k])) return std::nullopt;
  }
  const auto is_zero = [](std::string_view v) {
    for (const char c : v) {
      if (c == 'e' || c == 'E') break;
      if (c >= '1' && c <= '9') return false;
    }
    return true;
  };
  if (is_zero(parts[2]) || is_zero(parts[3])) return std::nullopt;
  const auto limit = parse_whole(parts[4], 1, MOST_DEEP_LIMIT, 9);
  if (!limit) return std::nullopt;
  return DeepEntry{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3]),
                   static_cast<std::uint32_t>(*limit)};
}

// Line 1: ZoomReel<n>         { ; diameter=<d>, maxiter=<count> [view=<cx>/<cy>/<hw>/<hh>]
std::optional<Failure> read_head(const EntryLine& line, Head& head) {
  using namespace entry_format;
  const auto fields = split_fields(line.text);
  const Failure unlike{line.number, found(HEAD_FORM, line.text)};
  if (fields.size() < 5 || fields.size() > 7 || fields[1] != OPEN || fields[2] != COMMENT) return unlike;
  // The explorer counts its entries in 16 bits; past 32767 the count runs on
  // from -32768, and such an entry is as good as any other.
  std::string_view number_text = fields[0].substr(NAME.size());
  const bool negative = !number_text.empty() && number_text[0] == '-';
  if (negative) number_text.remove_prefix(1);
  auto number = parse_count(number_text, 999999999);
  if (number && negative) number = -*number;
  if (!number) {
    return Failure{line.number,
                   "the entry name is not \"" + std::string(NAME) + "\" and a number: " + quoted(fields[0])};
  }
  const auto diameter = fields[3].size() > 1 && fields[3].back() == ','
                            ? field_value(fields[3].substr(0, fields[3].size() - 1), DIAMETER)
                            : std::nullopt;
  if (!diameter || !parse_real(*diameter)) return unlike;
  const auto limit_text = field_value(fields[4], LIMIT);
  if (!limit_text) return unlike;
  const auto limit = parse_count(*limit_text, entry_format::MOST_MAXITER);
  if (!limit) return Failure{line.number, not_a_limit(fields[4])};
  head.exact.reset();
  head.deep.reset();
  std::size_t next = 5;
  if (fields.size() > next) {
    if (const auto exact_text = field_value(fields[next], VIEW)) {
      head.exact = parse_reals(*exact_text, 4);
      if (!head.exact)
        return Failure{line.number, std::string(VIEW) + " is not four finite numbers: " + quoted(fields[next])};
      ++next;
    }
  }
  if (fields.size() > next) {
    const auto deep_text = field_value(fields[next], DEEP);
    if (!deep_text) return unlike;
    head.deep = parse_deep(*deep_text);
    if (!head.deep) {
      return Failure{line.number, std::string(DEEP) +
                                      " is not four decimals (the extents not 0) and a limit from 1 to " +
                                      std::to_string(MOST_DEEP_LIMIT) + ": " + quoted(fields[next])};
    }
    ++next;
  }
  if (next != fields.size()) return unlike;
  head.number = *number;
  head.limit = *limit;
  return std::nullopt;
}

// Line 2:   reset type=mandel corners=<xmax>/<xmin>/<ymax>/<ymin> maxiter=<count>, the
// limit the same as on line 1.
std::optional<Failure> read_reset(const EntryLine& line, const EntryLine& head_line, long head_limit,
                                  std::vector<double>& corners) {
  using namespace entry_format;
  const auto fields = split_fields(line.text);
  const Failure unlike{line.number, found(RESET_FORM, line.text)};
  if (fields.size() != 4 || fields[0] != RESET || fields[1] != TYPE) return unlike;
  const auto corners_text = field_value(fields[2], CORNERS);
  if (!corners_text) return unlike;
  auto read = parse_reals(*corners_text, 4);
  if (!read) return Failure{line.number, std::string(CORNERS) + " are not four finite numbers: " + quoted(fields[2])};
  const auto limit_text = field_value(fields[3], LIMIT);
  if (!limit_text) return unlike;
  const auto limit = parse_count(*limit_text, entry_format::MOST_MAXITER);
  if (!limit) return Failure{line.number, not_a_limit(fields[3])};
  if (*limit != head_limit) {
    const std::string name(LIMIT);
    return Failure{line.number, name + "=" + std::to_string(*limit) + " differs from " + name + "=" +
                                    std::to_string(head_limit) + " on line " + std::to_string(head_line.number)};
  }
  corners = std::move(*read);
  return std::nullopt;
}

// Line 3: [params=<re>/<im>]  colors=@zoomreel.map inside=0 bailout=9
std::optional<Failure> read_colours(const EntryLine& line, double& param_re, double& param_im,
                                    std::string& colour_map) {
  using namespace entry_format;
  auto fields = split_fields(line.text);
  param_re = 0.0;
  param_im = 0.0;
  if (!fields.empty()) {
    if (const auto params_text = field_value(fields[0], PARAMS)) {
      const auto params = parse_reals(*params_text, 2);
      if (!params)
        return Failure{line.number, std::string(PARAMS) + " are not two finite numbers: " + quoted(fields[0])};
      param_re = (*params)[0];
      param_im = (*params)[1];
      fields.erase(fields.begin());
    }
  }
  // The colouring is the explorer's own, its colours from a map of any name;
  // an entry asking for another inside colour or escape test cannot be
  // rendered as it asks.
  constexpr std::string_view MAP_PREFIX = "colors=@";
  static_assert(COLOURS.substr(0, MAP_PREFIX.size()) == MAP_PREFIX);
  const bool names_map =
      !fields.empty() && fields[0].size() > MAP_PREFIX.size() && fields[0].substr(0, MAP_PREFIX.size()) == MAP_PREFIX;
  if (fields.size() != 3 || !names_map || fields[1] != INSIDE || fields[2] != BAILOUT) {
    // The form asked for, with the map the line names where it names one.
    std::string form(COLOUR_FORM);
    if (names_map) {
      constexpr std::string_view ANY_MAP = "<map>";
      form.replace(form.find(ANY_MAP), ANY_MAP.size(), printable(fields[0].substr(MAP_PREFIX.size()).substr(0, 60)));
    }
    return Failure{line.number, found(form, line.text)};
  }
  colour_map = std::string(fields[0].substr(MAP_PREFIX.size()));
  return std::nullopt;
}

// Line 4:   }
std::optional<Failure> read_close(const EntryLine& line) {
  const auto fields = split_fields(line.text);
  if (fields.size() != 1 || fields[0] != entry_format::CLOSE) {
    return Failure{line.number, found(entry_format::CLOSE, line.text)};
  }
  return std::nullopt;
}

// Reads the entry whose first line is lines[first]; on success fills keyframe.
std::optional<Failure> parse_entry(const std::vector<std::string_view>& lines, std::size_t first, Keyframe& keyframe) {
  const auto line = [&](std::size_t k) { return EntryLine{lines[first + k], static_cast<int>(first + k + 1)}; };
  if (first + 4 > lines.size()) {
    return Failure{static_cast<int>(lines.size()),
                   "the entry that starts on line " + std::to_string(first + 1) + " ends early"};
  }
  Head head{};
  std::vector<double> corners;
  double param_re = 0.0, param_im = 0.0;
  if (auto failure = read_head(line(0), head)) return failure;
  if (auto failure = read_reset(line(1), line(0), head.limit, corners)) return failure;
  std::string colour_map;
  if (auto failure = read_colours(line(2), param_re, param_im, colour_map)) return failure;
  if (auto failure = read_close(line(3))) return failure;

  keyframe.line = line(0).number;
  keyframe.number = head.number;
  for (int k = 0; k < 4; ++k) keyframe.corners[k] = corners[k];
  keyframe.view = view_from_corners(corners[0], corners[1], corners[2], corners[3],
                                    static_cast<std::uint16_t>(head.limit), param_re, param_im);
  keyframe.exact = head.exact.has_value();
  keyframe.colour_map = std::move(colour_map);
  keyframe.deep = head.deep;
  if (head.deep && (param_re != 0.0 || param_im != 0.0)) {
    return Failure{line(2).number, "an entry with a " + std::string(entry_format::DEEP) +
                                       " view has no perturbation: the deep path starts every orbit at 0"};
  }
  if (head.exact) {
    keyframe.view.center_x = (*head.exact)[0];
    keyframe.view.center_y = (*head.exact)[1];
    keyframe.view.half_width = (*head.exact)[2];
    keyframe.view.half_height = (*head.exact)[3];
  }
  return std::nullopt;
}

bool is_blank(std::string_view line) { return split_fields(line).empty(); }

}  // namespace

ReelView view_from_corners(double xmax, double xmin, double ymax, double ymin, std::uint16_t limit, double param_re,
                           double param_im) {
  ReelView view{};
  view.center_x = corner_centre(xmin, xmax);
  view.center_y = corner_centre(ymin, ymax);
  view.half_width = corner_half_extent(xmin, xmax);
  view.half_height = corner_half_extent(ymin, ymax);
  view.limit = limit;
  view.param_re = param_re;
  view.param_im = param_im;
  return view;
}

KeyframeFile parse_keyframes(std::string_view text) {
  KeyframeFile file;
  const auto lines = split_lines(text);
  std::size_t i = 0;
  long entries = 0;
  while (i < lines.size()) {
    if (is_blank(lines[i])) {
      ++i;
      continue;
    }
    if (starts_entry(lines[i])) {
      Keyframe keyframe{};
      keyframe.position = ++entries;
      if (const auto failure = parse_entry(lines, i, keyframe)) {
        file.problems.push_back({failure->line, failure->message, static_cast<int>(i + 1)});
        ++i;
      } else {
        file.keyframes.push_back(keyframe);
        i += 4;
        continue;
      }
    } else {
      file.problems.push_back({static_cast<int>(i + 1), "not part of an entry: " + quoted(lines[i])});
      ++i;
    }
    // Skip to the next line that starts an entry.
    while (i < lines.size() && !starts_entry(lines[i])) ++i;
  }
  return file;
}
