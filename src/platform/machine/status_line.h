// The window's title: what the view is (its centre, its width, the iteration
// limit the renderer gets, the perturbation, the refinement, the viewport),
// followed by what was last saved, or why it was not, and a hint at the help.
// Pure functions of the values, so that they can be checked without a window.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "device/window_notes.h"

namespace status_line {

// A real as printf's "%.*g" writes it, with the exponent without its plus
// sign and leading zeros, and never a "-0": "-0.743644", "3.2e-9".
std::string format_real(double value, int digits);

// True when a pan of one column or one row, either way, would leave the
// centre as the view stores it (a double) unchanged, while the picture
// scrolls; or when one count of steering would leave a part of the
// perturbation unchanged.
bool moves_stall(const ViewNote& view);

// True when the step from one pixel to the next falls below the spacing of
// the renderer's coordinates (the extended format) somewhere in the view:
// neighbouring pixels can no longer differ.
bool pixels_merge(const ViewNote& view);

// Either: the view can no longer be moved or told apart as it should. Much
// earlier than the pixels merge, the centre (a double) stops following pans.
bool at_precision_limit(const ViewNote& view);

// "-0.743644 +0.131826i | width 3.2e-9 | limit 12000 | viewport 160", the
// centre to a hundredth of the width (at least 6 digits), the perturbation
// when it is not zero, "refine off" when refinement is off, and "at the
// precision limit" when the view is there.
std::string view_text(const ViewNote& view);

// "ZoomReel: <view> | <message> | F1: help"; each part only when there is
// one; "ZoomReel" before the first picture. Plain ASCII throughout.
std::string window_title(const std::optional<ViewNote>& view, const std::string& message, bool hint);

// What the title shows, and for how long. A message of success stays a few
// seconds; a failure stays until the next picture, but at least as long, so
// that it can be read. The hint at the help stays a few seconds from the start.
using Clock = std::chrono::steady_clock;
inline constexpr auto MESSAGE_TIME = std::chrono::seconds(4);
inline constexpr auto HINT_TIME = std::chrono::seconds(6);

// In full screen the title is not seen: the last message goes over the
// picture instead, a success for as long as the title shows it, a failure a
// little longer, and then it goes whatever happens. A save's wait stands on
// both until the next message.
inline constexpr auto NOTICE_TIME = MESSAGE_TIME;
inline constexpr auto FAILURE_NOTICE_TIME = std::chrono::seconds(8);

struct TitleState {
  std::optional<ViewNote> view;
  std::string message;
  bool message_is_failure = false;
  Clock::time_point message_until{};
  Clock::time_point hint_until{};
  std::string notice;  // the last message, for the screen
  Clock::time_point notice_until{};
};

void show_hint(TitleState& state, Clock::time_point now);
void view_shown(TitleState& state, const ViewNote& view, Clock::time_point now);
void message(TitleState& state, const FileNote& note, Clock::time_point now);
// Ends what has had its time; true when the title changed.
bool expire(TitleState& state, Clock::time_point now);
// When expire next has something to end (`otherwise` when nothing).
Clock::time_point next_expiry(const TitleState& state, Clock::time_point otherwise);
std::string title(const TitleState& state);

// The message to show over the picture now; empty once its time is over.
std::string screen_notice(const TitleState& state, Clock::time_point now);
// When the notice on the screen next changes (`otherwise` when not before).
Clock::time_point next_notice_change(const TitleState& state, Clock::time_point now, Clock::time_point otherwise);

// The view's text (view_text) in lines of at most `columns` characters,
// broken between its parts; a part longer than a line stands alone.
std::string view_lines(const ViewNote& view, std::size_t columns);

}  // namespace status_line
