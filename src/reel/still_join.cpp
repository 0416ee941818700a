#include "reel/still_join.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/file_kind.h"
#include "files/file_output.h"
#include "formats/png_image.h"
#include "reel/files.h"

namespace {

// A strip opened for reading: a regular file, opened without blocking.
struct Strip {
  int fd = -1;
  PngRowReader png;
  ~Strip() {
    if (fd >= 0) close(fd);
  }
};

std::string open_strip(const std::string& path, Strip& strip) {
  strip.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (strip.fd < 0) return file_failure("read", path, errno);
  struct stat info {};
  if (fstat(strip.fd, &info) != 0) return file_failure("read", path, errno);
  if (!is_regular_file(info.st_mode)) return "cannot read " + path + ": " + not_a_file_reason(info.st_mode);
  if (!strip.png.open(strip.fd)) return "cannot read " + path + ": " + strip.png.error();
  return {};
}

}  // namespace

std::string join_strips(const std::vector<std::string>& strips, const std::string& out, bool replace) {
  if (!replace && file_exists(out)) return out + " already exists; give --force to replace it";
  // Every strip looked at before anything is written: one width, one kind.
  std::uint32_t width = 0;
  bool indexed = false;
  std::array<std::uint8_t, 768> palette{};
  unsigned long long height = 0;
  for (std::size_t i = 0; i < strips.size(); ++i) {
    Strip strip;
    if (std::string failed = open_strip(strips[i], strip); !failed.empty()) return failed;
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
  if (height > 0x7FFFFFFFu) return "the strips have more rows than a PNG may hold (2147483647)";

  FileBeside file;
  if (const int error = file.open(out, temporary_beside(out), 0666, FileBeside::Naming::TEMPORARY); error != 0) {
    return file_failure("write", out, error);
  }
  PngRows png;
  if (!png.start(file.fd(), width, static_cast<std::uint32_t>(height),
                 indexed ? PngRows::Kind::INDEXED : PngRows::Kind::RGB, &palette)) {
    return "cannot make " + out + ": " + png.error();
  }
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * (indexed ? 1 : 3));
  for (const std::string& path : strips) {
    Strip strip;
    if (std::string failed = open_strip(path, strip); !failed.empty()) return failed;
    for (std::uint32_t r = 0; r < strip.png.height(); ++r) {
      if (!strip.png.read_row(row.data())) return "cannot read " + path + ": " + strip.png.error();
      if (!png.write_rows(row.data(), 1)) return "cannot make " + out + ": " + png.error();
    }
    if (!strip.png.finish()) return "cannot read " + path + ": " + strip.png.error();
  }
  if (!png.finish()) return "cannot make " + out + ": " + png.error();
  if (const int error = file.put_in_place(false); error != 0) return file_failure("write", out, error);
  return {};
}
