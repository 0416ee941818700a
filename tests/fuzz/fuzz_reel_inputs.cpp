// The keyframe renderer's own inputs other than the parameter file, over any
// bytes: its command line (split at zero bytes into arguments) and the label
// a strip carries. No crash and no undefined behaviour; an option list that
// is accepted for a join names the still and at least one strip; a label
// that is read back is one the renderer could have written, to the byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reel/options.h"
#include "reel/strip_label.h"

namespace {

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "renderer inputs: %s\n", why);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool label = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (label) {
    const auto read = read_strip_text(text);
    if (!read) return 0;
    if (strip_text(*read) != text) fail("a label read back is not written the same way");
    if (read->first_row < 1 || read->first_row > read->last_row || read->last_row > read->height) {
      fail("a label's rows lie outside its still");
    }
    return 0;
  }
  std::vector<std::string> args;
  std::string word;
  for (const char c : text) {
    if (c == '\0') {
      args.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  args.push_back(word);
  std::string error;
  const auto options = parse_reel_options(args, error);
  if (!options && error.empty()) fail("a refused command line says nothing");
  if (options && options->join && !options->help && !options->version &&
      (options->join_file.empty() || options->strips.empty())) {
    fail("a join without its still or strips was accepted");
  }
  return 0;
}
