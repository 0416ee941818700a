/*
 * Joins strips of one still into a single PNG in two passes. The first opens each strip, checks
 * its label against its own size and against the strips before it, and adds up the rows; the
 * second opens them again and copies their rows one at a time. Nothing is written until the whole
 * list has passed, so a missing or misplaced strip costs no copying. A single strip is open at any
 * moment and a single row is held, so neither open files nor memory grow with the number of
 * strips.
 */
#include "reel/still_join.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "files/file_kind.h"
#include "files/file_output.h"
#include "formats/png_image.h"
#include "reel/files.h"
#include "reel/stop_signals.h"
#include "reel/strip_label.h"

namespace {

// A strip opened for reading: a regular file, opened without blocking.
struct Strip {
  // Stays -1 until open succeeds, which tells the destructor that there is nothing to close.
  int fd = -1;
  PngRowReader png;
  ~Strip() {
    if (fd >= 0) close(fd);
  }
};

// The descriptor is stored in the caller's Strip at once, so each later failure here can simply
// return and leave the closing to its destructor.
std::string open_strip(const std::string& path, Strip& strip) {
  strip.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (strip.fd < 0) return file_failure("read", path, errno);
  struct stat info {};
  if (fstat(strip.fd, &info) != 0) return file_failure("read", path, errno);
  if (!is_regular_file(info.st_mode)) return "cannot read " + path + ": " + not_a_file_reason(info.st_mode);
  if (!strip.png.open(strip.fd)) return "cannot read " + path + ": " + strip.png.error();
  return {};
}

// The label of a strip, checked against its header and against the strips
// before it (`first`: the top strip's label; `above`: the one before, with
// its name); fails with one line that names the strip.
std::string check_strip(const std::string& path, const PngRowReader& png, std::optional<StripLabel>& first,
                        std::optional<std::pair<StripLabel, std::string>>& above) {
  const std::optional<std::string> text = png.text(STRIP_KEYWORD);
  if (!text) {
    return path + " is not a strip of a still: it does not say which rows it holds (strips are made by --rows)";
  }
  const std::optional<StripLabel> label = read_strip_text(*text);
  if (!label) return path + " is not a strip of a still: its label \"" + *text + "\" cannot be read";
  // Label rows count from 1 and include both ends, so rows 5001-10000 must come with a PNG height
  // of 5000.
  if (label->width != png.width() || label->last_row - label->first_row + 1 != png.height()) {
    return path + " does not hold the rows its label names (" + *text + ")";
  }
  const std::string rows = "rows " + std::to_string(label->first_row) + "-" + std::to_string(label->last_row);
  // The first strip sets the picture that all later ones must match. Since it must start at row 1
  // and each next one right after its predecessor, the rows are contiguous without a list of
  // ranges being kept.
  if (!first) {
    if (label->first_row != 1) {
      return path + " holds " + rows + ", but the top strip holds row 1: give the strips top first, none missing";
    }
    first = label;
  } else if (label->width != first->width || label->height != first->height || label->keyframe != first->keyframe ||
             label->picture != first->picture) {
    return path + " is a strip of another picture (keyframe " + std::to_string(label->keyframe) + ", " +
           std::to_string(label->width) + "x" + std::to_string(label->height) + ") than the strips before it";
  }
  if (above) {
    // These names refer into `above`, so they may be used only until it is replaced at the end.
    const auto& [previous, name] = *above;
    const long next = previous.last_row + 1;
    // The tests run from the most specific to the most general, because a repeated strip or one
    // from higher up would also pass the overlap test and get a less helpful message. After rows
    // 1-5000, next is 5001: a strip of 4001-9000 overlaps, and one of 6001-9000 leaves 5001-6000
    // missing.
    if (label->first_row == previous.first_row && label->last_row == previous.last_row) {
      return path + " holds " + rows + " again, as " + name + " does: give each strip once";
    }
    if (label->last_row < previous.first_row) {
      return path + " holds " + rows + ", above those of " + name + ": give the strips top first";
    }
    if (label->first_row < next) {
      return path + " holds " + rows + ", which overlap rows " + std::to_string(previous.first_row) + "-" +
             std::to_string(previous.last_row) + " of " + name;
    }
    if (label->first_row > next) {
      return "rows " + std::to_string(next) + "-" + std::to_string(label->first_row - 1) + " are missing between " +
             name + " and " + path;
    }
  }
  // Reached only by a strip that passed every test, so the next one is compared with an accepted
  // neighbour.
  above = std::pair{*label, path};
  return {};
}

}  // namespace

std::string join_strips(const std::vector<std::string>& strips, const std::string& out, bool replace) {
  if (!replace && file_exists(out)) return out + " already exists; give --force to replace it";
  // Every strip looked at before anything is written: the rows of one
  // picture, top first, none missing, none twice; one width, one kind.
  std::uint32_t width = 0;
  bool indexed = false;
  RgbPalette palette{};
  // Wider than a strip's own height, so that the sum cannot wrap before it is compared with the
  // PNG limit below.
  unsigned long long height = 0;
  std::optional<StripLabel> first;
  std::optional<std::pair<StripLabel, std::string>> above;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    Strip strip;
    if (std::string failed = open_strip(strips[i], strip); !failed.empty()) return failed;
    if (std::string failed = check_strip(strips[i], strip.png, first, above); !failed.empty()) return failed;
    // The first strip gives the reference for the rest. Indexed rows are copied as bare indices,
    // so they keep their colours only if all palettes are equal; for RGB strips the palette does
    // not matter.
    if (i == 0) {
      width = strip.png.width();
      indexed = strip.png.indexed();
      palette = strip.png.palette();
    } else if (strip.png.width() != width || strip.png.indexed() != indexed ||
               (indexed && strip.png.palette() != palette)) {
      return strips[i] + " is not of the width and colours of " + strips[0] + "; the strips of one still are";
    }
    height += strip.png.height();
  }
  // The checks between neighbours cannot notice a strip missing at the end, so the last row is
  // compared with the full height from the label. `first` is set whenever `above` is.
  if (above && above->first.last_row != first->height) {
    return "rows " + std::to_string(above->first.last_row + 1) + "-" + std::to_string(first->height) + " of the " +
           std::to_string(first->height) + " are missing after " + above->second + ": a strip is missing at the end";
  }
  if (height > 0x7FFFFFFFu) return "the strips have more rows than a PNG may hold (2147483647)";

  const std::string temporary = temporary_beside(out);
  const RemovedOnStop removed_on_stop(temporary);
  FileBeside file;
  if (const int error = file.open(out, temporary, 0666, FileBeside::Naming::TEMPORARY); error != 0) {
    return file_failure("write", out, error);
  }
  PngRows png;
  if (!png.start(file.fd(), width, static_cast<std::uint32_t>(height),
                 indexed ? PngRows::Kind::INDEXED : PngRows::Kind::RGB, &palette)) {
    return "cannot make " + out + ": " + png.error();
  }
  // One row is reused for all strips, at one byte per pixel for indices or three for RGB; the
  // equal width and kind checked above make it fit each of them.
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (indexed ? 1 : 3));
  for (const std::string& path : strips) {
    Strip strip;
    // The first pass closed each strip as it went on, so it is opened afresh here, with a new
    // reader that starts at its first row.
    if (std::string failed = open_strip(path, strip); !failed.empty()) return failed;
    for (std::uint32_t r = 0; r < strip.png.height(); ++r) {
      if (!strip.png.read_row(row.data())) return "cannot read " + path + ": " + strip.png.error();
      if (!png.write_rows(row.data(), 1)) return "cannot make " + out + ": " + png.error();
    }
    // A strip can still be refused after its last row has been read, and the output is then given
    // up as well.
    if (!strip.png.finish()) return "cannot read " + path + ": " + strip.png.error();
  }
  // Encoding is completed before the rename, so a failure in any strip leaves whatever stood at
  // `out` untouched.
  if (!png.finish()) return "cannot make " + out + ": " + png.error();
  if (const int error = file.put_in_place(false); error != 0) return file_failure("write", out, error);
  return {};
}
