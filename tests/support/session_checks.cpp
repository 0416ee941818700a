/*
 * Checks the viewport fields, the black surround and the text of a parameter file, each by
 * comparing what the program left behind with what it should hold, and reports the first mismatch
 * as text. watch joins the first two into an observer that the scripted machine calls while the
 * program runs. Since scripted::reset drops the observer, watch has to come after it.
 */
#include "session_checks.h"

#include <regex>

#include "scripted_platform.h"
#include "view/view_state.h"
#include "view/viewport.h"

namespace session_checks {

namespace {

std::string fields_text(int left, int top, int width, int height) {
  return std::to_string(left) + "," + std::to_string(top) + " " + std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::string viewport_fields() {
  const auto& stored = stored_viewport();
  // Until a viewport size has been stored there is nothing to compare with, so the check holds.
  if (stored.times == 0) return "";
  const ViewState& v = view_state;
  if (v.view_left == stored.left && v.view_top == stored.top && v.view_width == stored.width &&
      v.view_height == stored.height) {
    return "";
  }
  return "viewport fields " + fields_text(v.view_left, v.view_top, v.view_width, v.view_height) +
         ", set_viewport_size stored " + fields_text(stored.left, stored.top, stored.width, stored.height);
}

std::string surround_black() {
  const auto& stored = stored_viewport();
  if (stored.times == 0) return "";
  const Frame& frame = scripted::machine().frame;
  // Both are exclusive: with left 80 and width 160, right is 240, and a row beside the viewport is
  // scanned over columns 0 to 79 and from 240 on.
  const int right = stored.left + stored.width, bottom = stored.top + stored.height;
  // Runs of the surround, row by row: the whole row above and below the
  // viewport, the parts left and right of it beside it. Nothing writes the
  // frame while the program waits, so the bytes are read directly.
  auto first_lit = [&](int row, int from, int to) {
    const auto* begin = frame.bytes.data() + row * FRAME_WIDTH;
    for (int column = from; column < to; ++column) {
      if (begin[column] != 0) return column;
    }
    // Column 0 is a valid find, so "none" has to be negative.
    return -1;
  };
  for (int row = 0; row < FRAME_HEIGHT; ++row) {
    int lit = -1;
    if (row >= stored.top && row < bottom) {
      lit = first_lit(row, 0, stored.left);
      if (lit < 0) lit = first_lit(row, right, FRAME_WIDTH);
    } else {
      lit = first_lit(row, 0, FRAME_WIDTH);
    }
    if (lit >= 0) {
      return "pixel " + std::to_string(lit) + "," + std::to_string(row) + " outside the viewport is " +
             std::to_string(frame.bytes[static_cast<std::size_t>(row * FRAME_WIDTH + lit)]);
    }
  }
  return "";
}

std::string parameter_file(const std::string& text, int entries) {
  // %g and %.19g of a double: digits with an optional fraction and exponent.
  static const std::string real = R"(-?(?:inf|nan|[0-9]+(?:\.[0-9]*[1-9])?(?:e[-+][0-9]{2,3})?))";
  // The number pattern has only non-capturing groups, so the captures stay 1 for the entry number,
  // 2 and 3 for the counts, 4 for the optional params and 5 and 6 for its values. A fraction may
  // not end in zero, as %g drops trailing zeros: 0.5 matches, 0.50 does not.
  static const std::regex entry("ZoomReel([0-9]+)         \\{ ; diameter=" + real + ", maxiter=([0-9]+)\r\n" +
                                "  reset type=mandel corners=" + real + "/" + real + "/" + real + "/" + real +
                                " maxiter=([0-9]+)\r\n" + "(  params=(" + real + ")/(" + real + ") )?" +
                                "  colors=@zoomreel\\.map inside=0 bailout=9\r\n  \\}\r\n");
  std::size_t at = 0;
  for (int number = 1; number <= entries; ++number) {
    std::smatch m;
    // The match must start exactly at the current byte; a plain search would skip over stray text
    // between entries.
    if (!std::regex_search(text.begin() + static_cast<long>(at), text.end(), m, entry,
                           std::regex_constants::match_continuous)) {
      return "entry " + std::to_string(number) + " is not whole and well formed at byte " + std::to_string(at);
    }
    // Compared as text, so a leading zero such as 01 fails too.
    if (m[1] != std::to_string(number)) return "entry " + std::to_string(number) + " is numbered " + m[1].str();
    if (m[2] != m[3]) return "entry " + std::to_string(number) + " has two iteration counts";
    if (std::stoul(m[2]) > 65535) return "entry " + std::to_string(number) + ": count beyond 16 bits";
    // Only a pair with both parts zero is refused; 0 with 0.5 passes.
    if (m[4].matched && (m[5] == "0" || m[5] == "-0") && (m[6] == "0" || m[6] == "-0")) {
      return "entry " + std::to_string(number) + " has a zero perturbation";
    }
    at += static_cast<std::size_t>(m.length(0));
  }
  // With entries 0 the loop does not run, and only an empty text passes.
  if (at != text.size()) return "the file goes on after entry " + std::to_string(entries);
  return "";
}

void watch(std::string* problem, bool trim) {
  // Keeps the bare pointer, so the string must outlive the observer.
  scripted::machine().observer = [problem, trim](scripted::Moment moment) {
    auto& m = scripted::machine();
    // Stands before the early return, so the record stays bounded even after a problem has been
    // found.
    if (trim && m.calls.size() > 4096) scripted::forget_calls();
    // The string must start empty, or no check runs at all.
    if (!problem->empty()) return;
    std::string found = viewport_fields();
    // The picture changes only in renders, pans and viewport changes, all of
    // which the loop follows with a retrace or a wait.
    if (found.empty() && moment != scripted::Moment::KEY_POLL) found = surround_black();
    if (!found.empty()) {
      const char* at = moment == scripted::Moment::KEY_POLL  ? "key poll"
                       : moment == scripted::Moment::RETRACE ? "retrace"
                                                             : "idle";
      *problem = std::string("at a ") + at + ": " + found;
    }
  };
}

}  // namespace session_checks
