// Deep entries: written and read back, refused where a field is not a deep
// view, made by --nucleus and drawn as stills, zoomed into and coloured
// like any key, and refused before writing where a frame cannot fit.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/keyframe_reader.h"
#include "reel/nucleus_command.h"
#include "support/deep_support.h"
#include "support/reel_support.h"

namespace {

using namespace reel_test;

// A deep entry as the renderer's tools write it, read back.
TEST(DeepEntry, IsWrittenAndReadBack) {
  const DeepEntry view{"-1.75487766624669276004950889635852869189460661777279", "0", "-1e-40", "-7.5e-41", 300000};
  const std::string text = deep_entry_text(7, view);
  const KeyframeFile file = parse_keyframes(text);
  ASSERT_EQ(file.keyframes.size(), 1u) << (file.problems.empty() ? "" : file.problems[0].message);
  const Keyframe& k = file.keyframes[0];
  ASSERT_TRUE(k.deep.has_value());
  EXPECT_EQ(k.deep->center_re, view.center_re);
  EXPECT_EQ(k.deep->center_im, "0");
  EXPECT_EQ(k.deep->half_width, "-1e-40");
  EXPECT_EQ(k.deep->half_height, "-7.5e-41");
  EXPECT_EQ(k.deep->limit, 300000u);
  // The explorer's nearest: the centre as a double, a limit it can count.
  EXPECT_EQ(k.view.limit, 65535);
  EXPECT_DOUBLE_EQ(k.view.center_x, -1.7548776662466927);
}

TEST(DeepEntry, RefusesFieldsThatAreNotADeepView) {
  const std::string rest =
      "  reset type=mandel corners=0/0/1/1 maxiter=50\r\n  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n";
  const char* heads[] = {
      "deep=0/1/1e-30/1e-30",             // no limit
      "deep=0/1/1e-30/1e-30/0",           // limit 0
      "deep=0/1/1e-30/1e-30/100000001",   // beyond the largest limit
      "deep=0/1/0/1e-30/50",              // a zero extent
      "deep=0/nan/1e-30/1e-30/50",        // not a decimal
      "deep=0/1/1e-30/1e-3000000000/50",  // an exponent of ten digits
      "deep=0x1/1/1e-30/1e-30/50",
  };
  for (const char* head : heads) {
    const std::string entry = std::string("ZoomReel1 { ; diameter=1, maxiter=50 ") + head + "\r\n" + rest;
    const KeyframeFile file = parse_keyframes(entry);
    EXPECT_TRUE(file.keyframes.empty()) << head;
    ASSERT_EQ(file.problems.size(), 1u) << head;
    EXPECT_NE(file.problems[0].message.find("deep is not"), std::string::npos) << file.problems[0].message;
  }
  // A perturbation has no deep view.
  const KeyframeFile perturbed = parse_keyframes(
      "ZoomReel1 { ; diameter=1, maxiter=50 deep=0/1/1e-30/1e-30/50\r\n"
      "  reset type=mandel corners=0/0/1/1 maxiter=50\r\n  params=0.1/0 colors=@zoomreel.map inside=0 bailout=9\r\n"
      "  }\r\n");
  EXPECT_TRUE(perturbed.keyframes.empty());
}

// --nucleus finds the period-3 minibrot in a view about -1.75, prints its
// entry, and that entry renders as a still by the deep path.
TEST(DeepEntry, NucleusEntryRendersAsAStill) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"), entry_for({{-1.75, 0.0, -0.01, -0.0075, 0.0, 0.0}, 100.0}, 1));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--nucleus", in(dir, "zoomreel.par")}), 0);
  const std::string entry = testing::internal::GetCapturedStdout();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("period 3 "), std::string::npos) << said;
  const KeyframeFile file = parse_keyframes(entry);
  ASSERT_EQ(file.keyframes.size(), 1u);
  ASSERT_TRUE(file.keyframes[0].deep.has_value());
  // The real root of c^3 + 2 c^2 + c + 1.
  EXPECT_EQ(file.keyframes[0].deep->center_re.substr(0, 12), "-1.754877666");
  write_bytes(in(dir, "zoomreel.par"), read_bytes(in(dir, "zoomreel.par")) + entry);

  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--list", in(dir, "zoomreel.par")}), 0);
  const std::string listed = testing::internal::GetCapturedStdout();
  EXPECT_NE(listed.find("\n2 -1.754877666"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" deep\n"), std::string::npos) << listed;

  EXPECT_EQ(run({"--quiet", "--size", "64x48", "--range", "2:2", "--out", in(dir, "stills"), in(dir, "zoomreel.par")}),
            0);
  int width = 0, height = 0;
  const auto pixels = decode_png(read_bytes(in(dir, "stills/keyframe-0002.png")), width, height);
  EXPECT_EQ(width, 64);
  // The minibrot in the middle, inside the set: black; its corner escapes.
  const std::size_t middle = 3 * static_cast<std::size_t>(24 * 64 + 32);
  EXPECT_EQ(pixels.at(middle) + pixels.at(middle + 1) + pixels.at(middle + 2), 0);
  EXPECT_NE(pixels.at(0) + pixels.at(1) + pixels.at(2), 0);

  // A run by length through a deep entry is refused, saying which entry.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--seconds", "1", "--list", in(dir, "zoomreel.par")}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("holds a deep view"), std::string::npos);
}

// Frames from an ordinary entry to a deep one at 1e-1000 about i: the zoom
// keeps i in its place, the last frame is the deep entry's view, and every
// frame past the doubles' reach is drawn by the deep path.
TEST(DeepEntry, AnAnimationZoomsIntoADeepEntry) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{0.0, 1.0, -0.4, -0.3, 0.0, 0.0}, 200.0}, 1) +
                  "ZoomReel2         { ; diameter=1e-1000, maxiter=5000 deep=0/1/-4e-1000/-3e-1000/5000\r\n"
                  "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
                  "  colors=@zoomreel.map inside=0 bailout=9\r\n"
                  "  }\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--frames", "11", "--size", "64x48", "--supersample", "1", "--list", in(dir, "zoomreel.par")}), 0);
  std::istringstream lines(testing::internal::GetCapturedStdout());
  std::vector<std::vector<std::string>> frames;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    frames.push_back(words);
  }
  ASSERT_EQ(frames.size(), 11u);
  // Frame k of 11 has half width 0.4 (1e-999)^((k - 1) / 10): 0.4 10^-99.9,
  // -5.0357e-101, for frame 2.
  EXPECT_EQ(frames[1][3].substr(0, 6), "-5.035") << frames[1][3];
  EXPECT_EQ(frames[1][3].substr(frames[1][3].size() - 5), "e-101") << frames[1][3];
  EXPECT_EQ(frames[1].back(), "deep");
  EXPECT_EQ(frames[10][3], "-4e-1000");
  // Steady colours: the limit nearest 5000 that leaves the first key's
  // remainder 200 modulo 256.
  EXPECT_EQ(frames[10][5], "5064");
  for (std::size_t k = 1; k < frames.size(); ++k) {
    // The point i stays where it is on the screen: at the centre here.
    EXPECT_EQ(frames[k][1], "0") << k;
    EXPECT_EQ(frames[k][2], "1") << k;
  }
  EXPECT_EQ(run({"--quiet", "--frames", "11", "--size", "64x48", "--supersample", "1", "--range", "10:11", "--out",
                 in(dir, "frames"), in(dir, "zoomreel.par")}),
            0);
  EXPECT_TRUE(std::filesystem::exists(in(dir, "frames/frame-00011.png")));
}

// A deep key gets the rules every key gets: one whose corners run the other
// way is turned to the first key's way round (and named), and the frames'
// limits keep the first key's colours: from the first frame while within a
// turn of the palette above its limit (their own limit, turned), past that
// the first key's remainder modulo 256.
TEST(DeepEntry, KeysAreTurnedAndColouredLikeTheOthers) {
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              entry_for({{0.0, 1.0, -0.4, -0.3, 0.0, 0.0}, 200.0}, 1) +
                  "ZoomReel2         { ; diameter=1e-40, maxiter=5000 deep=0/1/4e-40/3e-40/5000\r\n"
                  "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
                  "  colors=@zoomreel.map inside=0 bailout=9\r\n"
                  "  }\r\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--frames", "11", "--size", "64x48", "--supersample", "1", "--list", in(dir, "zoomreel.par")}), 0);
  const auto frames = listed_words(testing::internal::GetCapturedStdout());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("turned by half a turn"), std::string::npos) << said;
  ASSERT_EQ(frames.size(), 11u);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k][3][0], '-') << "frame " << k + 1 << ": " << frames[k][3];
    EXPECT_EQ(frames[k][4][0], '-') << "frame " << k + 1 << ": " << frames[k][4];
  }
  EXPECT_EQ(frames[10][3], "-4e-40");
  // 200 (5000 / 200)^(k / 10): 276 for frame 2, within the first turn, drawn
  // at its own limit; 5064 at the end, 200 modulo 256.
  EXPECT_EQ(frames[1][5], "276");
  EXPECT_EQ(frames[10][5], "5064");
}

}  // namespace

// A deep still whose orbit and table cannot fit in the address space the
// run may use is refused before anything is written, with what it needs and
// the limit that would fit. The run is a child whose address space is held
// to 1 GiB.
TEST(DeepEntry, AFrameTooBigForMemoryIsRefusedBeforeAnythingIsWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the child is given";
#endif
  TempDir dir;
  write_bytes(in(dir, "zoomreel.par"),
              "ZoomReel1         { ; diameter=1e-1000, maxiter=5000 deep=0/1/-4e-1000/-3e-1000/100000000\r\n"
              "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
              "  colors=@zoomreel.map inside=0 bailout=9\r\n"
              "  }\r\n");
  const std::string said_path = in(dir, "said.txt"), out = in(dir, "stills");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit space{1UL << 30, 1UL << 30};
    const int said = open(said_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setrlimit(RLIMIT_AS, &space) != 0 || said < 0 || dup2(said, STDERR_FILENO) < 0) _exit(99);
    _exit(run({"--quiet", "--size", "64x48", "--supersample", "1", "--out", out, in(dir, "zoomreel.par")}));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), EXIT_REEL_FAILED);
  const std::string said = read_bytes(said_path);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("still 1 needs about "), std::string::npos) << said;
  EXPECT_NE(said.find("address-space limit (1074 MB)"), std::string::npos) << said;
  if (sizeof(Extended) == 16) {
    // Per iteration: an orbit point of two 16-byte parts (32), a table step
    // of five (80) and its 2-byte order, and per two iterations a first
    // radius (16) and a run of five parts while the table is made (80):
    // 162 bytes, and 5376 more for the ends. At 10^8: 16 200 005 376 bytes.
    // Within 2^30: 162 L + 5376 <= 1073741824 gives L = 6628002, and the
    // odd 6628003 shares its halves and still fits (1073741814 bytes).
    EXPECT_NE(said.find("about 16200 MB"), std::string::npos) << said;
    EXPECT_NE(said.find("a limit of at most 6628003 would fit"), std::string::npos) << said;
  }
  EXPECT_FALSE(std::filesystem::exists(out)) << "the refused run made its folder";
}
