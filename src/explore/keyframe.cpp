#include "explore/keyframe.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "arith/decimal.h"
#include "arith/extended.h"
#include "arith/portable.h"
#include "device/display.h"
#include "device/keyboard.h"
#include "device/window_notes.h"
#include "files/file_output.h"
#include "formats/entry_format.h"
#include "formats/keyframe_reader.h"
#include "formats/number_format.h"
#include "formats/parameter_file.h"
#include "formats/whole_append.h"
#include "view/view_state.h"

namespace {

// How far the centre and the half extents that the corners give back may lie
// from the view, as a part of the half extent on that axis.
constexpr Extended CORNER_TOLERANCE = 1e-6;

// On standard error, and to the window in the same words.
void report_failure(const std::string& reason) {
  std::fprintf(stderr, "zoomreel: %s\n", reason.c_str());
  note_file(false, reason);
}

// The shortest decimal that reads back as exactly this double.
std::string format_exact(double value) { return shortest_decimal(value); }

// A corner as the command line and the keyframe renderer read it back.
double read_back(double value) { return decimal_value(format_real_19g(value)); }

bool within(double got, double wanted, double half_extent) {
  return ext::fabs(Extended{got} - wanted) <= CORNER_TOLERANCE * ext::fabs(Extended{half_extent});
}

// Whether the corners, as written and read back as a command line reads
// them, give back the view's centre and half extents.
bool corners_hold_view(const ViewState& v, double xmax, double xmin, double ymax, double ymin) {
  const ReelView back =
      view_from_corners(read_back(xmax), read_back(xmin), read_back(ymax), read_back(ymin), 0, 0.0, 0.0);
  return within(back.center_x, v.center_x, v.half_width) && within(back.half_width, v.half_width, v.half_width) &&
         within(back.center_y, v.center_y, v.half_height) && within(back.half_height, v.half_height, v.half_height);
}

}  // namespace

std::string keyframe_entry(int number) { return keyframe_entry_of(view_state, number); }

std::string keyframe_entry_of(const ViewState& v, int number, bool exact_view) {
  const unsigned count = to_iteration_count(v.max_iter);
  const Extended hw = v.half_width, hh = v.half_height;
  const double diameter = to_double(2.0 * ext::sqrt(hw * hw + hh * hh));
  // The corners in the command line's order: with the usual negative half
  // extents, xmax is the real part at the left edge, xmin at the right.
  const double xmax = to_double(Extended{v.center_x} - v.half_width);
  const double xmin = to_double(Extended{v.center_x} + v.half_width);
  const double ymax = to_double(Extended{v.center_y} - v.half_height);
  const double ymin = to_double(Extended{v.center_y} + v.half_height);

  const std::string limit = std::to_string(count);
  const bool finite = std::isfinite(v.center_x) && std::isfinite(v.center_y) && std::isfinite(v.half_width) &&
                      std::isfinite(v.half_height) && std::isfinite(xmax) && std::isfinite(xmin) &&
                      std::isfinite(ymax) && std::isfinite(ymin);
  // Deep views: the view itself, in the comment where other readers pass over it.
  namespace format = entry_format;
  const std::string exact = finite && (exact_view || !corners_hold_view(v, xmax, xmin, ymax, ymin))
                                ? format::joined({format_exact(v.center_x), format_exact(v.center_y),
                                                  format_exact(v.half_width), format_exact(v.half_height)})
                                : std::string();
  const std::string params = v.param_re != 0.0 || v.param_im != 0.0
                                 ? format::joined({format_real_19g(v.param_re), format_real_19g(v.param_im)})
                                 : std::string();
  const std::string corners =
      format::joined({format_real_19g(xmax), format_real_19g(xmin), format_real_19g(ymax), format_real_19g(ymin)});
  return format::head_line(number, format_real_g(diameter), limit, exact) + format::reset_line(corners, limit) +
         format::colour_line(params) + format::close_line();
}

namespace {

// "entry 1 saved as the 9th of zoomreel.par": its number in this run, and its
// place in the file as --open counts it (the number restarts in every run,
// the place does not); "entry 1 saved to zoomreel.par" where the file could
// not be read back.
std::string saved_notice(int number, const std::optional<std::string>& before, const std::string& entry) {
  const std::string saved = "entry " + std::to_string(number) + " saved ";
  const long place = before ? place_of_last_entry(*before + entry) : 0;
  if (place == 0) return saved + "to " + PARAMETER_FILE;
  return saved + "as the " + ordinal(place) + " of " + PARAMETER_FILE;
}

// Rests until the user does something or a few milliseconds pass; false when
// Escape was among the keys pressed. The others go the way of keys pressed
// during a render: the next turn would drop them. The pointer's motion and
// the buttons are left for the next turn to read.
bool keep_waiting() {
  wait_for_input();
  while (key_waiting() != 0) {
    const std::int16_t code = read_key();
    if (code == 0) {
      read_key();  // an extended key's scan code, whatever its value
    } else if (code == KEY_ESCAPE) {
      return false;
    }
  }
  return true;
}

void wait_over() { note_save_waiting(SaveWait{false, {}, {}}); }

}  // namespace

void export_keyframe() {
  const auto number = static_cast<std::int16_t>(view_state.frame_count + 1);
  const std::string entry = keyframe_entry(number);
  // Another program (another explorer, an editor that locks) may hold the
  // file for as long as it likes: the window says so meanwhile, and Escape
  // gives the entry up.
  const std::string notice =
      std::string("waiting for ") + PARAMETER_FILE + " (held by another program), Escape gives up";
  const std::string unsaved =
      "entry " + std::to_string(number) + " not saved: " + PARAMETER_FILE + " is held by another program";
  const auto began = [&] { note_save_waiting(SaveWait{true, notice, unsaved}); };
  const LockWait wait{.began = began, .keep_waiting = keep_waiting, .ended = wait_over};
  std::optional<std::string> before;
  if (const Outcome appended = append_whole(PARAMETER_FILE, entry, &before, &wait); !appended.ok()) {
    if (appended.error() == ECANCELED) wait_over();
    report_failure(appended.error() == ECANCELED ? unsaved : appended.message());
    return;
  }
  view_state.frame_count = number;
  note_file(true, saved_notice(number, before, entry));
}
