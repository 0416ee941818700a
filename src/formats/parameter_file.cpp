/*
 * Loads a parameter file into memory under a size limit and picks one entry out of it by number.
 * read_entry_of_file takes the text from read_whole_file, has parse_keyframes sort it into
 * readable entries and problems, and merges the two lists back into file order, so that skipped
 * entries keep their numbers. place_of_last_entry numbers entries the same way, on text already in
 * memory.
 */
#include "formats/parameter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "files/file_kind.h"
#include "files/file_output.h"

namespace {

std::string not_a_file(const std::string& path, mode_t mode) {
  return "cannot read " + path + ": " + not_a_file_reason(mode);
}

}  // namespace

std::string parameter_file_too_large(const std::string& path) {
  return "cannot read " + path + ": larger than " + std::to_string(MAX_PARAMETER_FILE_BYTES / (1024 * 1024)) +
         " MB, the most a parameter file may hold";
}

Outcome read_whole_file(const std::string& path, std::string& text) {
  // Looked at before it is opened: opening a device may do something, and
  // opening a FIFO waits for a writer that may never come.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Outcome::failed(file_failure("read", path, errno));
  if (!is_regular_file(info.st_mode)) return Outcome::failed(not_a_file(path, info.st_mode));
  // Never blocking, in case another kind took the name in between.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Outcome::failed(file_failure("read", path, errno));
  const bool looked = fstat(fd, &info) == 0;
  // Kept now, since the close below may overwrite errno before the message is made.
  const int fstat_error = errno;
  if (!looked || !is_regular_file(info.st_mode)) {
    close(fd);
    return Outcome::failed(looked ? not_a_file(path, info.st_mode) : file_failure("read", path, fstat_error));
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return Outcome::failed(file_failure("read", path, error));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked on the bytes read rather than on the size fstat gave, so a file that grows meanwhile
    // is held to the limit too. The text passes it by at most one buffer.
    if (static_cast<off_t>(text.size()) > MAX_PARAMETER_FILE_BYTES) {
      close(fd);
      return Outcome::failed(parameter_file_too_large(path));
    }
  }
  close(fd);
  return {};
}

long place_of_last_entry(std::string_view text) {
  const KeyframeFile file = parse_keyframes(text);
  if (file.keyframes.empty()) return 0;
  const Keyframe& last = file.keyframes.back();
  // A skipped entry's problem lies on or after its first line, so one further down than the last
  // readable entry means that the text ends in something else. Blank lines leave no problem.
  for (const EntryProblem& problem : file.problems) {
    if (problem.line > last.line) return 0;  // something after it, an entry or stray lines
  }
  return last.position;
}

std::string ordinal(long n) {
  const long tens = n % 100, ones = n % 10;
  const char* suffix = "th";
  // 111 leaves 11 and gets "th", while 121 leaves 21 and gets "st".
  if (tens < 11 || tens > 13) suffix = ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

Outcome read_entry_of_file(const std::string& path, long n, Keyframe& entry, long* place) {
  std::string text;
  if (const Outcome read = read_whole_file(path, text); !read.ok()) return read;
  const KeyframeFile file = parse_keyframes(text);
  // Every entry in file order, read or skipped, by its first line.
  struct Slot {
    const Keyframe* keyframe;
    const EntryProblem* problem;
  };
  // The slots point into file, which must outlive them unchanged.
  std::vector<Slot> slots;
  auto k = file.keyframes.begin();
  auto p = file.problems.begin();
  for (;;) {
    while (p != file.problems.end() && p->entry_line == 0) ++p;  // stray lines are no entry
    if (k != file.keyframes.end() && (p == file.problems.end() || k->line < p->entry_line)) {
      slots.push_back({&*k++, nullptr});
    } else if (p != file.problems.end()) {
      slots.push_back({nullptr, &*p++});
    } else {
      break;
    }
  }
  if (slots.empty()) {
    return Outcome::failed(path + " holds no entry");
  }
  const std::size_t count = slots.size();
  if (n < 0 || static_cast<std::size_t>(n) > count) {
    return Outcome::failed(path + " holds " + std::to_string(count) + (count == 1 ? " entry" : " entries") + ", not " +
                           std::to_string(n));
  }
  const std::size_t chosen = n == 0 ? count : static_cast<std::size_t>(n);
  const Slot& slot = slots[chosen - 1];
  // Set before the problem is looked at, so the caller learns the number even of an entry that
  // cannot be read.
  if (place != nullptr) *place = static_cast<long>(chosen);
  if (slot.problem != nullptr) {
    return Outcome::failed("entry " + std::to_string(chosen) + " of " + path + " cannot be read: line " +
                           std::to_string(slot.problem->line) + ": " + slot.problem->message);
  }
  entry = *slot.keyframe;
  return {};
}
