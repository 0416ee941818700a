/*
 * Splits a run's pictures between machines by their number modulo the share count, and tells from
 * a file's first and last bytes whether a picture is already written. Reading a share checks the
 * count first, then the index, taken from the text or from the task number passed in. The machines
 * need no contact with each other: each works out its own pictures from K and N.
 */
#include "reel/shard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "arith/decimal.h"
#include "reel/options.h"

namespace {

// The most digits of a share's numbers (leading zeros count).
constexpr std::size_t SHARD_DIGITS = 12;

// Both numbers of a share pass through here, so 0 and anything above MAX_SEQUENCE give nothing.
std::optional<long> shard_number(std::string_view text) { return parse_whole(text, 1, MAX_SEQUENCE, SHARD_DIGITS); }

// Reads exactly size bytes at offset; false on any shortfall.
bool read_at(int fd, unsigned char* data, std::size_t size, off_t offset) {
  // pread may return fewer bytes than asked for, so the rest is asked for again from where it
  // stopped. A return of 0 is the end of the file, which would otherwise loop forever.
  while (size > 0) {
    const ssize_t n = pread(fd, data, size, offset);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 0, 0, 7, 128 give 7 * 256 + 128 = 1920.
unsigned long big_endian(const unsigned char* bytes) {
  return (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
         (static_cast<unsigned long>(bytes[2]) << 8) | static_cast<unsigned long>(bytes[3]);
}

}  // namespace

std::optional<Shard> parse_shard(std::string_view text, const char* task_id, std::string& error) {
  const std::string given(text);
  const auto slash = text.find('/');
  const auto count = slash == std::string_view::npos ? std::nullopt : shard_number(text.substr(slash + 1));
  if (!count) {
    error = "--shard wants K/N (share K of N, 1 <= K <= N <= " + std::to_string(MAX_SEQUENCE) + ") or slurm/N, not \"" +
            given + "\"";
    return std::nullopt;
  }
  const std::string_view first = text.substr(0, slash);
  if (first == "slurm") {
    const std::string array = "--array 1-" + std::to_string(*count);
    // Tested before shard_number, whose string_view must not be built from a null pointer.
    if (task_id == nullptr) {
      error = "--shard " + given + " takes the share from " + SHARD_TASK_VARIABLE +
              ", which is not set: run it as a task of a Slurm job array (" + array + ")";
      return std::nullopt;
    }
    const auto index = shard_number(task_id);
    if (!index || *index > *count) {
      error = "--shard " + given + ": " + SHARD_TASK_VARIABLE + " is \"" + task_id + "\", not a share from 1 to " +
              std::to_string(*count) + " (submit the array as " + array + ")";
      return std::nullopt;
    }
    return Shard{*index, *count};
  }
  const auto index = shard_number(first);
  if (!index || *index > *count) {
    error = "--shard wants K/N (share K of N, 1 <= K <= N <= " + std::to_string(MAX_SEQUENCE) + ") or slurm/N, not \"" +
            given + "\"";
    return std::nullopt;
  }
  return Shard{*index, *count};
}

long first_of_shard(const Shard& share, long from) {
  // For share 1 of 4 from picture 6, offset is 1 and wanted 0, so (0 - 1 + 4) % 4 = 3 leads to
  // picture 9. Adding count keeps the remainder from going negative when the share's place in this
  // round has already passed.
  const long offset = (from - 1) % share.count;  // from's place in its round of shares, from 0
  const long wanted = share.index - 1;
  return from + (wanted - offset + share.count) % share.count;
}

bool picture_complete(const std::string& path, int width, int height) {
  static constexpr unsigned char SIGNATURE_AND_HEADER[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  static constexpr unsigned char CLOSING_CHUNK[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  // Without blocking: a FIFO of the name would wait for a writer forever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  std::array<unsigned char, sizeof SIGNATURE_AND_HEADER + 8> head{};
  std::array<unsigned char, sizeof CLOSING_CHUNK> tail{};
  // The order matters: the size test comes before the reads, so that the tail's offset cannot be
  // negative. The head is 24 bytes, the 16 fixed ones and then width and height at 16 and 20, and
  // the tail is 12, so a file under 36 bytes is refused unread. The image data between them is not
  // looked at.
  const bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size >= static_cast<off_t>(head.size() + tail.size()) &&
                     read_at(fd, head.data(), head.size(), 0) &&
                     read_at(fd, tail.data(), tail.size(), info.st_size - static_cast<off_t>(tail.size())) &&
                     std::memcmp(head.data(), SIGNATURE_AND_HEADER, sizeof SIGNATURE_AND_HEADER) == 0 &&
                     big_endian(head.data() + 16) == static_cast<unsigned long>(width) &&
                     big_endian(head.data() + 20) == static_cast<unsigned long>(height) &&
                     std::memcmp(tail.data(), CLOSING_CHUNK, sizeof CLOSING_CHUNK) == 0;
  close(fd);
  return whole;
}
