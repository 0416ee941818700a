#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "device/window_notes.h"
#include "export/keyframe.h"
#include "export/number_format.h"
#include "fresh_state.h"
#include "private_mount.h"
#include "temp_dir.h"

namespace {

// Expected texts from an exact decimal expansion of each double, rounded to
// 18 significant digits, laid out as %g with precision 19 (computed apart).
TEST(NumberFormat, EighteenDigitsLaidOutAsNineteen) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.100000000000000006"},
      {2.0 / 3.0, "0.66666666666666663"},
      {1.0 / 3.0, "0.333333333333333315"},
      {0.3, "0.299999999999999989"},
      {3.0, "3"},
      {-2.25, "-2.25"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1234567.125, "1234567.125"},
      {0.0001, "0.000100000000000000005"},
      {1e-5, "1.00000000000000008e-05"},
      {1.234e-05, "1.23400000000000004e-05"},
      {1e18, "1000000000000000000"},
      {1152921504606846976.0, "1152921504606846980"},  // 2^60: 19 digits, the last one dropped
      {1e19, "1e+19"},
      {1.2345678901234569e+23, "1.23456789012345686e+23"},
      {1.7976931348623157e308, "1.79769313486231571e+308"},
      {5e-324, "4.94065645841246544e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real_19g(c.value), c.text) << c.text;
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fresh();
    reset_view(1);
  }
  std::string file() const { return TempDir::read(dir.path() / "zoomreel.par"); }
  TempDir dir;
};

const char* const EXAMPLE_ENTRY =
    "ZoomReel1         { ; diameter=7.5, maxiter=50\r\n"
    "  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=50\r\n"
    "  colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n";

TEST_F(ExportTest, DefaultViewGivesTheExampleEntryByteForByte) {
  export_keyframe();
  EXPECT_EQ(file(), EXAMPLE_ENTRY);
  EXPECT_EQ(view_state.frame_count, 1);
}

TEST_F(ExportTest, PerturbationLineAndIterationCount) {
  const struct {
    double param_re, param_im, max_iter;
    const char* third_line;
    const char* count;
  } cases[] = {
      {0.0, 0.5, 50.7, "  params=0/0.5   colors=@zoomreel.map inside=0 bailout=9\r\n", "50"},
      {-0.25, 0.0, 0.5, "  params=-0.25/0   colors=@zoomreel.map inside=0 bailout=9\r\n", "0"},
      {0.1, 2.0 / 3.0, 70000.7,
       "  params=0.100000000000000006/0.66666666666666663   colors=@zoomreel.map inside=0 bailout=9\r\n",
       "4464"},
      {0.0, 0.0, 65535.9, "  colors=@zoomreel.map inside=0 bailout=9\r\n", "65535"},
  };
  for (const auto& c : cases) {
    view_state.param_re = c.param_re;
    view_state.param_im = c.param_im;
    view_state.max_iter = c.max_iter;
    const std::string entry = keyframe_entry(1);
    const std::string count = c.count;
    EXPECT_EQ(entry, "ZoomReel1         { ; diameter=7.5, maxiter=" + count +
                         "\r\n  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=" + count + "\r\n" +
                         c.third_line + "  }\r\n");
  }
}

TEST_F(ExportTest, PositiveHalfExtentsGiveIncreasingCorners) {
  set_view_corners(1, -1, 0.5, -0.5, 20, 1);
  EXPECT_EQ(keyframe_entry(4),
            "ZoomReel4         { ; diameter=2.23607, maxiter=20\r\n"
            "  reset type=mandel corners=-1/1/-0.5/0.5 maxiter=20\r\n"
            "  colors=@zoomreel.map inside=0 bailout=9\r\n"
            "  }\r\n");
}

TEST_F(ExportTest, TwoRunsOfTwoEntriesAreNumberedOneTwoOneTwo) {
  for (int run = 0; run < 2; ++run) {
    view_state.frame_count = 0;  // a new run starts counting again
    export_keyframe();
    export_keyframe();
  }
  const std::string text = file();
  const std::string::size_type entry = std::string(EXAMPLE_ENTRY).size();
  ASSERT_EQ(text.size(), 4 * entry);
  const char* numbers = "1212";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(text.substr(i * entry, 9), std::string("ZoomReel") + numbers[i]) << i;
  }
}

TEST_F(ExportTest, UnopenableFileIsReportedAndTheNumberingDoesNotAdvance) {
  std::filesystem::create_directory("zoomreel.par");  // fails as root too
  testing::internal::CaptureStderr();
  export_keyframe();
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(error, "zoomreel: cannot append to zoomreel.par: Is a directory\n");
  EXPECT_EQ(view_state.frame_count, 0);
}

// Each export is told to a window that listens, a failure in the words of
// the line on standard error.
std::vector<SaveNote> told;
void hear_save(const SaveNote& note) { told.push_back(note); }

TEST_F(ExportTest, EachExportIsToldToTheWindow) {
  const WindowListener listener{nullptr, hear_save};
  told.clear();
  listen_to_program(&listener);
  export_keyframe();
  export_keyframe();
  std::filesystem::remove("zoomreel.par");
  std::filesystem::create_directory("zoomreel.par");
  testing::internal::CaptureStderr();
  export_keyframe();
  testing::internal::GetCapturedStderr();
  listen_to_program(nullptr);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_TRUE(told[0].saved);
  EXPECT_EQ(told[0].message, "entry 1 saved to zoomreel.par");
  EXPECT_EQ(told[1].message, "entry 2 saved to zoomreel.par");
  EXPECT_FALSE(told[2].saved);
  EXPECT_EQ(told[2].message, "cannot append to zoomreel.par: Is a directory");
}

TEST_F(ExportTest, FullDeviceIsReportedAndTheNumberingDoesNotAdvance) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", "zoomreel.par");
  testing::internal::CaptureStderr();
  export_keyframe();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zoomreel: cannot append to zoomreel.par: No space left on device\n");
  EXPECT_EQ(view_state.frame_count, 0);
}

TEST_F(ExportTest, ShortWriteIsTakenBackSoOnlyWholeEntriesRemain) {
  export_keyframe();
  ASSERT_EQ(file(), EXAMPLE_ENTRY);
  // A file size limit a few bytes past the first entry: the second write is cut short.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = std::string(EXAMPLE_ENTRY).size() + 10;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tight);
  testing::internal::CaptureStderr();
  export_keyframe();
  const std::string error = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(file(), EXAMPLE_ENTRY);
  EXPECT_EQ(error.rfind("zoomreel: cannot append to zoomreel.par: ", 0), 0u) << error;
  EXPECT_EQ(view_state.frame_count, 1);
  export_keyframe();  // the next entry gets the number the lost one would have had
  EXPECT_EQ(file().substr(std::string(EXAMPLE_ENTRY).size(), 9), "ZoomReel2");
}

// The export in a directory of its own file system, in a child process: the
// view is the default one and frame_count starts at 0 there too.
private_mount::Outcome export_on_tmpfs(unsigned long flags, const char* options,
                                       const std::function<std::string()>& body) {
  return private_mount::run_on_tmpfs(flags, options, [&] {
    start_fresh();
    reset_view(1);
    return body();
  });
}

// Two pages: the parameter file fills its page while a filler takes the other.
// The entry that runs over the page is cut short by the file system, taken
// back and reported; once there is room again the numbering goes on unbroken.
TEST(ExportOnItsOwnFileSystem, FullFileSystemKeepsOnlyWholeEntriesNumberedWithoutGaps) {
  const auto outcome = export_on_tmpfs(0, "size=8k", [] {
    export_keyframe();
    {
      std::ofstream filler("filler", std::ios::binary);
      filler << std::string(4096, 'x');
    }
    // The default view's entry under a number.
    auto entry = [](int number) {
      std::string e = EXAMPLE_ENTRY;
      return e.replace(8, 1, std::to_string(number));
    };
    int written = 1;
    std::string error;
    while (written < 100) {
      testing::internal::CaptureStderr();
      export_keyframe();
      error = testing::internal::GetCapturedStderr();
      if (!error.empty()) break;
      ++written;
    }
    if (error != "zoomreel: cannot append to zoomreel.par: No space left on device\n") return "stderr: " + error;
    if (view_state.frame_count != written) return "frame_count " + std::to_string(view_state.frame_count);
    std::string expected;
    for (int i = 1; i <= written; ++i) expected += entry(i);
    // The refused entry would have run over the page.
    if (expected.size() + entry(written + 1).size() <= 4096) return std::string("the file system was not full");
    if (TempDir::read("zoomreel.par") != expected) return "not the whole entries 1 ... " + std::to_string(written);
    std::filesystem::remove("filler");
    export_keyframe();
    expected += entry(written + 1);
    if (TempDir::read("zoomreel.par") != expected) return std::string("the next entry is not the next number");
    return std::string();
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(outcome.failure, "");
}

}  // namespace
