#include "platform/machine/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "arith/extended.h"
#include "view/pan_steps.h"

namespace status_line {
namespace {

// Plain ASCII: a title with other characters reaches the desktop garbled or
// not at all unless the process runs in a UTF-8 locale, which the explorer
// does not set (it would change how its keys fold).
constexpr const char* MINUS = "-";
constexpr const char* DOT = " | ";
constexpr const char* DASH = ": ";

// The pixel step as the renderer gets it: twice the half extent over the
// viewport's pixels, rounded to a double.
Extended pixel_step(double half_extent, int pixels) {
  return to_double(ext::fabs(Extended{half_extent}) * 2.0 / pixels);
}

// The spacing of extended-format numbers around the largest coordinate of an
// axis (the centre plus or minus the half extent): 2^(e - 63) where
// 2^e <= largest < 2^(e + 1). 0 when either is not a finite number, so that
// no step is below it. At 0 every step of the axis is 0 as well, below any
// positive spacing.
Extended spacing_at(double centre, double half_extent) {
  if (!std::isfinite(centre) || !std::isfinite(half_extent)) return 0;
  const double larger = std::fmax(std::fabs(centre), std::fabs(half_extent));
  if (larger == 0) return Extended{std::numeric_limits<double>::denorm_min()};
  const Extended largest = Extended{std::fabs(centre)} + std::fabs(half_extent);
  // largest lies from larger to twice that: its exponent is larger's, or one more.
  Extended power = std::ldexp(1.0, std::ilogb(larger));
  if (largest >= power * 2) power = power * 2;
  return power * Extended{0x1p-63};
}

// The smallest moves of the view, each worked as the explorer works it and
// stored as a double. A pan of n columns moves the centre by
// half_width * q * 0.5 / 40 with q = n / 0.5 / W * 80 (rows: 40 and 20 for
// 80 and 40); a count of steering moves a part of the perturbation by
// half_extent * 0.5 / divisor (40 across, 20 down).
bool one_step_moves(double centre, double half_extent, int pixels, double q_scale, double divisor) {
  for (const int way : {1, -1}) {
    const double q = pan_fraction(way, static_cast<std::int16_t>(pixels), q_scale);
    if (pan_moved_centre(centre, half_extent, q, divisor) == centre) return false;
  }
  return true;
}

bool steering_moves(double field, double half_extent, double divisor) {
  for (const int way : {1, -1}) {
    if (to_double(field + Extended(way) * half_extent * 0.5 / divisor) == field) return false;
  }
  return true;
}

}  // namespace

bool moves_stall(const ViewNote& view) {
  if (view.viewport_width <= 0 || view.viewport_height <= 0) return false;
  if (!std::isfinite(view.center_x) || !std::isfinite(view.center_y) || !std::isfinite(view.half_width) ||
      !std::isfinite(view.half_height)) {
    return false;
  }
  return !one_step_moves(view.center_x, view.half_width, view.viewport_width, 80.0, 40.0) ||
         !one_step_moves(view.center_y, view.half_height, view.viewport_height, 40.0, 20.0) ||
         !steering_moves(view.param_re, view.half_width, 40.0) ||
         !steering_moves(view.param_im, view.half_height, 20.0);
}

std::string format_real(double value, int digits) {
  if (value == 0) value = 0;  // no "-0"
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, std::fabs(value));
  std::string out = text;
  const auto e = out.find('e');
  if (e != std::string::npos) {
    std::string exponent = out.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    out = out.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  return (std::signbit(value) ? std::string(MINUS) : std::string()) + out;
}

namespace {

// "re +imi" or "re -imi". A part smaller than `negligible` is shown as 0: the
// rounding left over from moving back and forth is no place to look at.
std::string complex_text(double re, double im, int digits, double negligible) {
  if (std::fabs(re) < negligible) re = 0;
  if (std::fabs(im) < negligible) im = 0;
  return format_real(re, digits) + (std::signbit(im) && im != 0 ? " " : " +") + format_real(im, digits) + "i";
}

}  // namespace

bool at_precision_limit(const ViewNote& view) { return moves_stall(view) || pixels_merge(view); }

bool pixels_merge(const ViewNote& view) {
  if (view.viewport_width <= 0 || view.viewport_height <= 0) return false;
  return pixel_step(view.half_width, view.viewport_width) < spacing_at(view.center_x, view.half_width) ||
         pixel_step(view.half_height, view.viewport_height) < spacing_at(view.center_y, view.half_height);
}

std::string view_text(const ViewNote& view) {
  const double width = std::fabs(2.0 * view.half_width);
  // Digits enough to place the centre to a hundredth of the view's width.
  int digits = 6;
  const double largest = std::max(std::fabs(view.center_x), std::fabs(view.center_y));
  if (width > 0 && largest > 0 && std::isfinite(largest / width)) {
    digits = std::clamp(static_cast<int>(std::ceil(std::log10(largest / width))) + 2, 6, 17);
  }
  // A millionth of the view's width is far below one of its pixels.
  std::string text = complex_text(view.center_x, view.center_y, digits, width * 1e-6);
  text += DOT + std::string("width ") + format_real(width, 2);
  text += DOT + std::string("limit ") + std::to_string(view.iteration_limit);
  if (view.param_re != 0 || view.param_im != 0) {
    text += DOT + std::string("perturbation ") + complex_text(view.param_re, view.param_im, 6, 0.0);
  }
  if (!view.refine_enabled) text += DOT + std::string("refine off");
  text += DOT + std::string("viewport ") + std::to_string(view.viewport_width);
  if (at_precision_limit(view)) text += DOT + std::string("at the precision limit");
  return text;
}

std::string window_title(const std::optional<ViewNote>& view, const std::string& message, bool hint) {
  std::string title = "ZoomReel";
  std::string separator = DASH;
  auto add = [&](const std::string& part) {
    title += separator + part;
    separator = DOT;
  };
  if (view) add(view_text(*view));
  if (!message.empty()) add(message);
  if (hint) add("F1: help");
  return title;
}

void show_hint(TitleState& state, Clock::time_point now) { state.hint_until = now + HINT_TIME; }

void view_shown(TitleState& state, const ViewNote& view, Clock::time_point now) {
  state.view = view;
  if (state.message_is_failure && now >= state.message_until) state.message.clear();
}

void message(TitleState& state, const FileNote& note, Clock::time_point now) {
  state.message = note.message;
  state.message_is_failure = !note.ok;
  state.message_until = now + MESSAGE_TIME;
  state.notice = note.message;
  state.notice_until = now + (note.ok ? Clock::duration(NOTICE_TIME) : Clock::duration(FAILURE_NOTICE_TIME));
  // A wait stands until the save's outcome takes its place.
  if (note.waiting) state.message_until = state.notice_until = Clock::time_point::max();
}

bool expire(TitleState& state, Clock::time_point now) {
  bool changed = false;
  if (!state.message.empty() && !state.message_is_failure && now >= state.message_until) {
    state.message.clear();
    changed = true;
  }
  if (state.hint_until != Clock::time_point{} && now >= state.hint_until) {
    state.hint_until = Clock::time_point{};
    changed = true;
  }
  return changed;
}

Clock::time_point next_expiry(const TitleState& state, Clock::time_point otherwise) {
  Clock::time_point next = otherwise;
  if (!state.message.empty() && !state.message_is_failure) next = std::min(next, state.message_until);
  if (state.hint_until != Clock::time_point{}) next = std::min(next, state.hint_until);
  return next;
}

std::string title(const TitleState& state) {
  return window_title(state.view, state.message, state.hint_until != Clock::time_point{});
}

std::string screen_notice(const TitleState& state, Clock::time_point now) {
  return now < state.notice_until ? state.notice : std::string();
}

Clock::time_point next_notice_change(const TitleState& state, Clock::time_point now, Clock::time_point otherwise) {
  return now < state.notice_until ? std::min(otherwise, state.notice_until) : otherwise;
}

std::string view_lines(const ViewNote& view, std::size_t columns) {
  const std::string text = view_text(view);
  std::string lines, line;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(DOT, at);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(at, end - at);
    if (!line.empty() && line.size() + std::strlen(DOT) + part.size() > columns) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : DOT) + part;
    at = end + std::strlen(DOT);
  }
  return lines + line;
}

}  // namespace status_line
