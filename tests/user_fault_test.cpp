// The faults a user can cause with the whole program: numbers far outside
// the double range, an iteration limit with no count, a parameter file that
// cannot be written, and the program killed while it writes one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "device/mouse.h"
#include "formats/keyframe_reader.h"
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

// Whether the file is there and not empty (the append makes it empty first,
// to have something to lock).
bool holds_something(const std::filesystem::path& file) {
  std::error_code ignored;
  return std::filesystem::file_size(file, ignored) > 0 && !ignored;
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
    // Until the first entry is in (a deadline only a hang reaches), then a
    // little longer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!holds_something("zoomreel.par") && std::chrono::steady_clock::now() < deadline) {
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

// The export driver pressing "d" up to `presses` times in dir, as a process
// of its own.
pid_t start_writer(const std::filesystem::path& dir, int presses) {
  const std::string driver = std::string(ZOOMREEL_DRIVERS) + "/zoomreel_export_loop";
  const std::string count = std::to_string(presses);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(driver.c_str(), driver.c_str(), count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// A file that several writers appended to: whole entries only, and since
// each writer numbers its own from 1 without a gap, no number is more
// frequent than the one before it.
std::string whole_entries_only(const std::string& text) {
  const KeyframeFile file = parse_keyframes(text);
  if (!file.problems.empty())
    return "line " + std::to_string(file.problems.front().line) + ": " + file.problems.front().message;
  if (!text.empty() && !text.ends_with("  }\r\n")) return "the file ends inside an entry";
  if (static_cast<int>(file.keyframes.size()) != titles_in(text)) return "an entry could not be read";
  std::map<long, int> numbered;
  for (const auto& k : file.keyframes) ++numbered[k.number];
  int before = 1 << 30;
  long expected = 1;
  for (const auto& [number, count] : numbered) {
    if (number != expected++ || count > before) return "ZoomReel" + std::to_string(number) + " out of turn";
    before = count;
  }
  return "";
}

// Many writers at once, each in a folder of its own, each killed at a random
// moment of its appending; round after round. A write cut short by the kill
// would leave an entry torn, often at a page boundary once the file has
// grown past one.
TEST(UserFault, WritersKilledAtRandomUnderLoadLeaveOnlyWholeEntries) {
#ifdef ZOOMREEL_SANITIZED
  const int writers = 6, rounds = 2;
#else
  const int writers = 24, rounds = 4;
#endif
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay_ms(0, 300);
  // The last round's writers share one folder, taking turns under its lock.
  for (int round = 0; round < rounds; ++round) {
    const bool shared = round == rounds - 1;
    TempDir dir;
    std::vector<std::filesystem::path> folders;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
      folders.push_back(shared ? dir.path() : dir.path() / ("writer" + std::to_string(w)));
      std::filesystem::create_directories(folders.back());
      children.push_back(start_writer(folders.back(), 1000000));
      ASSERT_GT(children.back(), 0);
    }
    // Each is killed at its own moment after its first entry is in.
    std::vector<std::chrono::steady_clock::time_point> kill_at(writers);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(120);  // only a hang reaches it
    std::vector<bool> seen(writers, false), killed(writers, false);
    for (int left = writers; left > 0 && std::chrono::steady_clock::now() < deadline;) {
      for (int w = 0; w < writers; ++w) {
        if (killed[w]) continue;
        const auto now = std::chrono::steady_clock::now();
        if (!seen[w] && holds_something(folders[w] / "zoomreel.par")) {
          seen[w] = true;
          kill_at[w] = now + std::chrono::milliseconds(delay_ms(random));
        }
        if (seen[w] && now >= kill_at[w]) {
          kill(children[w], SIGKILL);
          killed[w] = true;
          --left;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int w = 0; w < writers; ++w) {
      if (!killed[w]) kill(children[w], SIGKILL);
      int status = 0;
      waitpid(children[w], &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "writer " << w << " ended by itself";
    }
    for (int w = 0; w < (shared ? 1 : writers); ++w) {
      const std::string text = TempDir::read(folders[w] / "zoomreel.par");
      const int entries = titles_in(text);
      // Shared, the entries of all are whole, each writer's numbered from 1.
      const std::string problem = shared ? whole_entries_only(text) : session_checks::parameter_file(text, entries);
      EXPECT_EQ(problem, "") << "round " << round << ", writer " << w << ", " << entries << " entries, " << text.size()
                             << " bytes";
    }
  }
}

// Several explorers appending in one folder at once: every entry of each is
// in the file, whole; and whenever a reader looks, the file holds whole
// entries only. Many short sessions, and a few long ones that keep the lock
// busy for seconds on end (a writer that has to wait never gives up).
TEST(UserFault, WritersSharingAFolderLoseNoEntry) {
#ifdef ZOOMREEL_SANITIZED
  const int long_presses = 300;
#else
  const int long_presses = 1500;
#endif
  // Where the lock file cannot be made (here a folder has its name), they
  // take turns under a lock on the file itself and append in place.
  const struct {
    int writers, presses;
    bool no_lock_file;
  } cases[] = {{6, 60, false}, {4, long_presses, false}, {6, 60, true}};
  for (const auto& c : cases) {
    TempDir dir;
    if (c.no_lock_file) std::filesystem::create_directory(".zoomreel.par.lock");
    std::vector<pid_t> children;
    for (int w = 0; w < c.writers; ++w) {
      children.push_back(start_writer(dir.path(), c.presses));
      ASSERT_GT(children.back(), 0);
    }
    int looks = 0;
    std::string torn;
    for (bool running = true; running;) {
      running = false;
      for (const pid_t child : children) running = running || waitpid(child, nullptr, WNOHANG) == 0;
      const std::string text = TempDir::read("zoomreel.par");
      ++looks;
      const KeyframeFile seen = parse_keyframes(text);
      if (torn.empty() && (!seen.problems.empty() || !(text.empty() || text.ends_with("  }\r\n")))) torn = text;
    }
    // Appending in place, a reader may see an entry while it is written.
    if (!c.no_lock_file) {
      EXPECT_EQ(torn, "") << "after " << looks << " looks";
    }
    SCOPED_TRACE(std::to_string(c.writers) + " writers of " + std::to_string(c.presses) +
                 (c.no_lock_file ? " entries without a lock file" : " entries"));
    // Their entries interleave: each number from 1 to presses, once per writer.
    const KeyframeFile file = parse_keyframes(TempDir::read("zoomreel.par"));
    EXPECT_TRUE(file.problems.empty()) << file.problems.front().message;
    EXPECT_EQ(file.keyframes.size(), static_cast<std::size_t>(c.writers * c.presses));
    std::map<long, int> numbered;
    for (const auto& k : file.keyframes) ++numbered[k.number];
    ASSERT_EQ(numbered.size(), static_cast<std::size_t>(c.presses));
    for (const auto& [number, count] : numbered) EXPECT_EQ(count, c.writers) << "ZoomReel" << number;
  }
}

}  // namespace
