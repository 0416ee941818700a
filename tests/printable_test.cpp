// Text as it may be shown: unprintable bytes and malformed or invisible
// UTF-8 escaped, by the renderer and by anything that reads entries.
#include <string>

#include <gtest/gtest.h>

#include "formats/keyframe_reader.h"
#include "formats/printable.h"
#include "reel/reel.h"
#include "reel_support.h"
#include "temp_dir.h"

using namespace reel_test;

namespace {

TEST(MovieRun, MessagesShowUnprintableBytesEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text", "plain text"},
      {std::string("nul\0tab\tbell\a", 13), "nul\\x00tab\\x09bell\\x07"},
      {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // well-formed UTF-8 stays
      {"\xff\xfe \xc3 \xc0\xaf \xed\xa0\x80", "\\xff\\xfe \\xc3 \\xc0\\xaf \\xed\\xa0\\x80"},  // malformed
      // Well-formed, but showing nothing: a byte-order mark, a zero-width space,
      // a right-to-left override, the C1 control sequence introducer.
      {"\xef\xbb\xbf"
       "0 0 0",
       "\\xef\\xbb\\xbf0 0 0"},
      {"a\xe2\x80\x8b"
       "b \xe2\x80\xae"
       "rev \xc2\x9b"
       "2J",
       "a\\xe2\\x80\\x8bb \\xe2\\x80\\xaerev \\xc2\\x9b2J"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.shown;

  // A line of a binary file is quoted escaped, once, by the renderer and by
  // anything else that reads entries.
  TempDir dir;
  const std::string bad = "ZoomReel1 \x01\\ \x1b[2J { ; diameter=1, maxiter=5\n";
  write_bytes(in(dir, "bad.par"), bad + "  reset\n  colors\n  }\n");
  const KeyframeFile file = parse_keyframes(read_bytes(in(dir, "bad.par")));
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_NE(file.problems[0].message.find("\"ZoomReel1 \\x01\\\\ \\x1b[2J {"), std::string::npos)
      << file.problems[0].message;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({in(dir, "bad.par")}), EXIT_REEL_USAGE);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("\"ZoomReel1 \\x01\\\\ \\x1b[2J {"), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos);
}

}  // namespace
