// The faults a user can cause with the whole program: numbers far outside
// the double range, an iteration limit with no count, a parameter file that
// cannot be written, and the program killed while it writes one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device/mouse.h"
#include "private_mount.h"
#include "run_program.h"
#include "session_checks.h"
#include "temp_dir.h"

namespace {

using testing::ExitedWithCode;

// Counts the entries of a parameter file by their titles.
int titles_in(const std::string& text) {
  int count = 0;
  for (auto at = text.find("ZoomReel"); at != std::string::npos; at = text.find("ZoomReel", at + 1)) ++count;
  return count;
}

TEST(UserFault, ZoomingOutOfAWideViewOverflowsWithStatusOne) {
  // From half extents of 1e306, some fifty steps out pass the largest double.
  EXPECT_EXIT(
      {
        prepare_session({{.buttons = MOUSE_RIGHT, .frames = 100}});
        run_program({"zoomreel", "1e306", "-1e306", "1e306", "-1e306", "50"});
      },
      ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
}

TEST(UserFault, IterationLimitWithoutACountIsADomainError) {
  // Its truncation has no 64-bit value: the first render's conversion faults.
  for (const char* limit : {"1e19", "-9.3e18", "1e300"}) {
    EXPECT_EXIT(
        {
          prepare_session({});
          scripted::machine().echo_calls = true;
          run_program({"zoomreel", "3", "-3", "2.25", "-2.25", limit});
        },
        ExitedWithCode(1), "^mouse reset\nmode 19\npalette\nFloating point error: Domain\\.\n$")
        << limit;
  }
}

TEST(UserFault, IterationLimitJustBelowTwoToTheSixtyThreeStillRenders) {
  // 2^63 - 1024 has a count: its low 16 bits are 64512.
  prepare_session({{.keys = {'d'}}});
  TempDir dir;
  EXPECT_EQ(run_program({"zoomreel", "3", "-3", "2.25", "-2.25", "9223372036854774784"}), 0);
  EXPECT_NE(TempDir::read("zoomreel.par").find(", maxiter=64512\r\n"), std::string::npos);
}

// A session on a file system of its own (see private_mount.h), pressing "d"
// the given number of times; returns what the program wrote on standard error.
private_mount::Outcome session_on_tmpfs(unsigned long flags, const char* options, int presses,
                                        const std::function<std::string(const std::string&)>& check) {
  return private_mount::run_on_tmpfs(flags, options, [&] {
    if ((flags & MS_RDONLY) == 0) {
      std::ofstream filler("filler", std::ios::binary);
      filler << std::string(4096, 'x');  // one of the two pages
    }
    std::vector<scripted::Step> script;
    for (int i = 0; i < presses; ++i) script.push_back({.keys = {'d'}});
    testing::internal::CaptureStderr();
    const int status = run_session({"zoomreel"}, std::move(script));
    const std::string error = testing::internal::GetCapturedStderr();
    if (status != 0) return "status " + std::to_string(status);
    return check(error);
  });
}

// Counts the lines of a text that are all the given line.
int lines_all(const std::string& text, const std::string& line) {
  int count = 0;
  std::size_t at = 0;
  while (text.compare(at, line.size(), line) == 0) {
    at += line.size();
    ++count;
  }
  return at == text.size() ? count : -1;
}

TEST(UserFault, ExportInAReadOnlyDirectoryReportsEachPressAndWritesNothing) {
  const auto outcome = session_on_tmpfs(MS_RDONLY, "size=64k", 3, [](const std::string& error) {
    const int lines = lines_all(error, "zoomreel: cannot append to zoomreel.par: Read-only file system\n");
    if (lines != 3) return "stderr: " + error;
    if (view_state.frame_count != 0) return "frame_count " + std::to_string(view_state.frame_count);
    if (std::filesystem::exists("zoomreel.par")) return std::string("a file was made");
    return std::string();
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(outcome.failure, "");
}

TEST(UserFault, ExportOnAFullFileSystemKeepsWholeEntriesAndReportsTheRest) {
  const int presses = 40;
  const auto outcome = session_on_tmpfs(0, "size=8k", presses, [&](const std::string& error) {
    const std::string text = TempDir::read("zoomreel.par");
    const int entries = titles_in(text);
    const int lines = lines_all(error, "zoomreel: cannot append to zoomreel.par: No space left on device\n");
    if (entries == 0 || entries == presses || lines != presses - entries) {
      return std::to_string(entries) + " entries, stderr: " + error;
    }
    if (view_state.frame_count != entries) return "frame_count " + std::to_string(view_state.frame_count);
    return session_checks::parameter_file(text, entries);
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(outcome.failure, "");
}

// The program pressing "d" as fast as it can, killed at some moment: the
// file holds whole entries only, numbered from 1 without a gap.
TEST(UserFault, KilledWhileExportingLeavesOnlyWholeEntries) {
  const std::string driver = std::string(ZOOMREEL_DRIVERS) + "/zoomreel_export_loop";
  for (int delay_ms : {5, 20, 60, 150}) {
    TempDir dir;
    const pid_t child = fork();
    if (child == 0) {
      execl(driver.c_str(), driver.c_str(), "30000", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(child, 0);
    // Until the file exists, then a little longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists("zoomreel.par") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = TempDir::read("zoomreel.par");
    const int entries = titles_in(text);
    EXPECT_GT(entries, 0) << delay_ms;
    EXPECT_EQ(session_checks::parameter_file(text, entries), "") << delay_ms << " ms, " << entries << " entries";
  }
}

}  // namespace
