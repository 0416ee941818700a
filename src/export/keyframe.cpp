/*
 * Turns the view held in view_state into a four-line text entry and appends it to the parameter
 * file. The entry is built under the next number before the file is opened, and
 * view_state.frame_count moves on only once write and close have both succeeded. Either outcome
 * reaches the window through note_save; a failure also goes to standard error.
 */
#include "export/keyframe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arith/extended.h"
#include "device/window_notes.h"
#include "export/number_format.h"
#include "view/view_state.h"

namespace {

// Line ends as the original platform wrote them in text files.
constexpr const char* LINE_END = "\r\n";

// On standard error, and to the window in the same words.
void report_failure(int error) {
  const std::string reason = std::string("cannot append to ") + PARAMETER_FILE + ": " + std::strerror(error);
  std::fprintf(stderr, "zoomreel: %s\n", reason.c_str());
  note_save(false, reason);
}

}  // namespace

std::string keyframe_entry(int number) {
  const ViewState& v = view_state;
  const unsigned count = to_iteration_count(v.max_iter);
  const Extended hw = v.half_width, hh = v.half_height;
  // The full diagonal of the view: half extents 4 and 3 give 2 * sqrt(25) = 10.
  const double diameter = to_double(2.0 * std::sqrt(hw * hw + hh * hh));
  // Each corner is worked out in Extended and rounded to double once, at the end.
  const double left = to_double(Extended{v.center_x} - v.half_width);
  const double right = to_double(Extended{v.center_x} + v.half_width);
  const double bottom = to_double(Extended{v.center_y} - v.half_height);
  const double top = to_double(Extended{v.center_y} + v.half_height);

  std::string entry;
  entry += "ZoomReel" + std::to_string(number) + "         { ; diameter=" + format_real_g(diameter) +
           ", maxiter=" + std::to_string(count) + LINE_END;
  entry += "  reset type=mandel ";
  entry += "corners=" + format_real_19g(left) + "/" + format_real_19g(right) + "/" + format_real_19g(bottom) +
           "/" + format_real_19g(top) + " maxiter=" + std::to_string(count) + LINE_END;
  // Left out when both parts are zero; the reader then takes 0/0.
  if (v.param_re != 0.0 || v.param_im != 0.0) {
    entry += "  params=" + format_real_19g(v.param_re) + "/" + format_real_19g(v.param_im) + " ";
  }
  entry += std::string("  colors=@zoomreel.map inside=0 bailout=9") + LINE_END + "  }" + LINE_END;
  return entry;
}

void export_keyframe() {
  // The sum is an int, narrowed to 16 bits: after 32767 comes -32768, which the reader accepts.
  const auto number = static_cast<std::int16_t>(view_state.frame_count + 1);
  const std::string entry = keyframe_entry(number);

  const int fd = open(PARAMETER_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    report_failure(errno);
    return;
  }
  struct stat before {};
  const bool sized = fstat(fd, &before) == 0;

  // One write, so that an interrupted program never leaves half an entry.
  ssize_t written;
  // Retried only when a signal came before any byte was written, so nothing is appended twice.
  do {
    written = write(fd, entry.data(), entry.size());
  } while (written < 0 && errno == EINTR);
  int error = 0;
  if (written < 0) {
    error = errno;
  } else if (static_cast<std::size_t>(written) != entry.size()) {
    error = ENOSPC;  // a short write: the file system is full
    // Take back the part of the entry that did get in.
    if (sized && ftruncate(fd, before.st_size) != 0) error = errno;
  }
  // A failing close also counts as a failed save, but an earlier error keeps its place as the
  // reason.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    report_failure(error);
    return;
  }
  view_state.frame_count = number;
  note_save(true, "entry " + std::to_string(number) + " saved to " + PARAMETER_FILE);
}
