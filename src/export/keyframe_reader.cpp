#include "export/keyframe_reader.h"

#include <cmath>
#include <optional>

#include "arith/decimal.h"
#include "export/printable.h"
#include "view/corners.h"

namespace {

constexpr std::string_view ENTRY_NAME = "ZoomReel";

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
  return !fields.empty() && fields[0].substr(0, ENTRY_NAME.size()) == ENTRY_NAME;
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

// Reads the entry whose first line is lines[first]; on success fills keyframe.
std::optional<Failure> parse_entry(const std::vector<std::string_view>& lines, std::size_t first,
                                   Keyframe& keyframe) {
  const auto line_number = [&](std::size_t k) { return static_cast<int>(first + k + 1); };
  if (first + 4 > lines.size()) {
    return Failure{static_cast<int>(lines.size()), "the entry that starts on line " +
                                                        std::to_string(line_number(0)) + " ends early"};
  }

  // Line 1: ZoomReel<n>         { ; diameter=<d>, maxiter=<count>
  const auto head = split_fields(lines[first]);
  const std::string head_form = "expected \"ZoomReel<n> { ; diameter=<d>, maxiter=<count> [view=<cx>/<cy>/<hw>/<hh>]\", found ";
  if ((head.size() != 5 && head.size() != 6) || head[1] != "{" || head[2] != ";") {
    return Failure{line_number(0), head_form + quoted(lines[first])};
  }
  // The explorer counts its entries in 16 bits; past 32767 the count runs on
  // from -32768, and such an entry is as good as any other.
  std::string_view number_text = head[0].substr(ENTRY_NAME.size());
  const bool negative = !number_text.empty() && number_text[0] == '-';
  if (negative) number_text.remove_prefix(1);
  auto number = parse_count(number_text, 999999999);
  if (number && negative) number = -*number;
  if (!number) return Failure{line_number(0), "the entry name is not \"ZoomReel\" and a number: " + quoted(head[0])};
  const auto diameter = head[3].size() > 1 && head[3].back() == ','
                            ? field_value(head[3].substr(0, head[3].size() - 1), "diameter")
                            : std::nullopt;
  if (!diameter || !parse_real(*diameter)) return Failure{line_number(0), head_form + quoted(lines[first])};
  const auto head_count_text = field_value(head[4], "maxiter");
  if (!head_count_text) return Failure{line_number(0), head_form + quoted(lines[first])};
  const auto head_count = parse_count(*head_count_text, 65535);
  if (!head_count) return Failure{line_number(0), "maxiter is not a count from 0 to 65535: " + quoted(head[4])};
  // The explorer's own view, where the corners cannot hold it.
  std::optional<std::vector<double>> exact;
  if (head.size() == 6) {
    const auto exact_text = field_value(head[5], "view");
    if (!exact_text) return Failure{line_number(0), head_form + quoted(lines[first])};
    exact = parse_reals(*exact_text, 4);
    if (!exact) return Failure{line_number(0), "view is not four finite numbers: " + quoted(head[5])};
  }

  // Line 2:   reset type=mandel corners=<l>/<r>/<b>/<t> maxiter=<count>
  const auto view = split_fields(lines[first + 1]);
  const std::string view_form = "expected \"reset type=mandel corners=<l>/<r>/<b>/<t> maxiter=<count>\", found ";
  if (view.size() != 4 || view[0] != "reset" || view[1] != "type=mandel") {
    return Failure{line_number(1), view_form + quoted(lines[first + 1])};
  }
  const auto corners_text = field_value(view[2], "corners");
  if (!corners_text) return Failure{line_number(1), view_form + quoted(lines[first + 1])};
  const auto corners = parse_reals(*corners_text, 4);
  if (!corners) return Failure{line_number(1), "corners are not four finite numbers: " + quoted(view[2])};
  const auto count_text = field_value(view[3], "maxiter");
  if (!count_text) return Failure{line_number(1), view_form + quoted(lines[first + 1])};
  const auto count = parse_count(*count_text, 65535);
  if (!count) return Failure{line_number(1), "maxiter is not a count from 0 to 65535: " + quoted(view[3])};
  if (*count != *head_count) {
    return Failure{line_number(1), "maxiter=" + std::to_string(*count) + " differs from maxiter=" +
                                       std::to_string(*head_count) + " on line " + std::to_string(line_number(0))};
  }

  // Line 3: [params=<re>/<im>]  colors=@zoomreel.map inside=0 bailout=9
  auto colours = split_fields(lines[first + 2]);
  double param_re = 0.0, param_im = 0.0;
  if (!colours.empty()) {
    if (const auto params_text = field_value(colours[0], "params")) {
      const auto params = parse_reals(*params_text, 2);
      if (!params) return Failure{line_number(2), "params are not two finite numbers: " + quoted(colours[0])};
      param_re = (*params)[0];
      param_im = (*params)[1];
      colours.erase(colours.begin());
    }
  }
  // The colouring is the explorer's own; an entry asking for another one
  // cannot be rendered as it asks.
  if (colours.size() != 3 || colours[0] != "colors=@zoomreel.map" || colours[1] != "inside=0" ||
      colours[2] != "bailout=9") {
    return Failure{line_number(2), "expected \"[params=<re>/<im>] colors=@zoomreel.map inside=0 bailout=9\", found " +
                                       quoted(lines[first + 2])};
  }

  // Line 4:   }
  const auto close = split_fields(lines[first + 3]);
  if (close.size() != 1 || close[0] != "}") {
    return Failure{line_number(3), "expected \"}\", found " + quoted(lines[first + 3])};
  }

  keyframe.line = line_number(0);
  keyframe.number = *number;
  for (int k = 0; k < 4; ++k) keyframe.corners[k] = (*corners)[k];
  keyframe.view = view_from_corners((*corners)[0], (*corners)[1], (*corners)[2], (*corners)[3],
                                    static_cast<std::uint16_t>(*count), param_re, param_im);
  keyframe.exact = exact.has_value();
  if (exact) {
    keyframe.view.center_x = (*exact)[0];
    keyframe.view.center_y = (*exact)[1];
    keyframe.view.half_width = (*exact)[2];
    keyframe.view.half_height = (*exact)[3];
  }
  return std::nullopt;
}

bool is_blank(std::string_view line) { return split_fields(line).empty(); }

}  // namespace

ReelView view_from_corners(double left, double right, double bottom, double top, std::uint16_t iterations,
                           double param_re, double param_im) {
  // The command line's xmax, xmin, ymax, ymin are left, right, bottom, top;
  // the centre is (xmin + xmax) / 2 and the half extent (xmin - xmax) / 2.
  ReelView view{};
  view.center_x = corner_centre(right, left);
  view.center_y = corner_centre(top, bottom);
  view.half_width = corner_half_extent(right, left);
  view.half_height = corner_half_extent(top, bottom);
  view.iterations = iterations;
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
