// The parameter file's append, through a file system that fails the calls
// each case names: every way round a failure that the writer takes, what it
// says, that nothing is lost and that nothing is left behind. The real
// file systems that these failures come from (a full disk, a read-only
// folder, an append-only file, writers killed mid-way) are in keyframe_test
// and user_fault_test; they show that the double tells the truth.
#include "formats/whole_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "failing_file_system.h"
#include "temp_dir.h"

namespace {

const std::string OLD = "my notes\r\nZoomReel1         { ; diameter=7.5, maxiter=50\r\n";
const std::string ENTRY = "ZoomReel2         { ; diameter=1, maxiter=9\r\n  }\r\n";

void put(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::set<std::string> names_here() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename());
  return names;
}

const std::set<std::string> FILE_AND_LOCK = {"zoomreel.par", ".zoomreel.par.lock"};

// Whether the call opened the parameter file itself for reading and writing.
bool opens_file_read_write(const FsRecord& r) { return r.path == "zoomreel.par" && (r.flags & O_ACCMODE) == O_RDWR; }

bool renamed_over_file(const FailingFileSystem& fs) {
  for (const FsRecord& r : fs.calls) {
    if (r.call == FsCall::RENAME && r.error == 0 && r.to.ends_with("/zoomreel.par")) return true;
  }
  return false;
}

// Every way round: the append still succeeds, whole, either as a new file
// renamed over the old one or appended in place.
TEST(WholeAppend, EachFallbackKeepsEveryByteAndLeavesNothingBehind) {
  const struct {
    const char* name;
    std::function<void(FailingFileSystem&)> fail;
    bool replaced;      // the new whole file took the name (else: appended in place)
    bool before_known;  // the caller is told what the file held
    std::set<std::string> left = FILE_AND_LOCK;
  } cases[] = {
      {"nothing fails", [](FailingFileSystem&) {}, true, true},
      {"no lock file can be made: turns under the file's own lock, in place",
       [](FailingFileSystem& fs) { fs.fail_on(FsCall::OPEN, ".zoomreel.par.lock", EACCES, 1, true); },
       false,
       true,
       {"zoomreel.par"}},
      {"the lock file may only be read: it serves as well",
       [](FailingFileSystem& fs) { fs.fail_on(FsCall::OPEN, ".zoomreel.par.lock", EACCES, 1); }, true, true},
      {"the lock file is no file", [](FailingFileSystem& fs) { fs.fail(FsCall::FSTAT, 1, EIO); }, false, true},
      {"a file system without locks: appended in place, unlocked",
       [](FailingFileSystem& fs) { fs.fail(FsCall::FLOCK, 1, ENOLCK, true); }, false, false},
      {"the lock file only, unlockable", [](FailingFileSystem& fs) { fs.fail(FsCall::FLOCK, 1, ENOLCK); }, false, true},
      {"the file's real name cannot be found for the copy",
       [](FailingFileSystem& fs) { fs.fail(FsCall::REALPATH, 2, EACCES); }, false, true},
      {"no unnamed files: the copy is written under a name",
       [](FailingFileSystem& fs) {
         fs.add({.call = FsCall::OPEN, .error = EOPNOTSUPP, .matches = [](const FsRecord& r) {
                   return (r.flags & O_TMPFILE) == O_TMPFILE;
                 }});
       },
       true, true},
      {"a folder one may not create files in",
       [](FailingFileSystem& fs) {
         fs.add({.call = FsCall::OPEN, .error = EACCES, .matches = [](const FsRecord& r) {
                   return (r.flags & O_TMPFILE) == O_TMPFILE;
                 }});
         fs.fail_on(FsCall::OPEN, ".zoomreel.par.writing", EACCES);
       },
       false, true},
      {"a file one may write but not read",
       [](FailingFileSystem& fs) { fs.add({.call = FsCall::OPEN, .error = EACCES, .matches = opens_file_read_write}); },
       false, false},
      {"an append-only file",
       [](FailingFileSystem& fs) { fs.add({.call = FsCall::OPEN, .error = EPERM, .matches = opens_file_read_write}); },
       false, false},
      {"a disk too full for the copy", [](FailingFileSystem& fs) { fs.fail(FsCall::WRITE, 1, ENOSPC); }, false, true},
      {"the copy cannot be read from the old file", [](FailingFileSystem& fs) { fs.fail(FsCall::PREAD, 3, EIO); },
       false, true},
      {"attributes that cannot be read", [](FailingFileSystem& fs) { fs.fail(FsCall::FLISTXATTR, 1, EIO); }, false,
       true},
      {"a mode that cannot be given", [](FailingFileSystem& fs) { fs.fail(FsCall::FCHMOD, 1, EPERM); }, false, true},
      {"the copy's flush fails", [](FailingFileSystem& fs) { fs.fail(FsCall::FDATASYNC, 1, EIO); }, false, true},
      {"the copy cannot be given a name", [](FailingFileSystem& fs) { fs.fail(FsCall::LINKAT, 1, EMLINK); }, false,
       true},
      {"the rename fails", [](FailingFileSystem& fs) { fs.fail(FsCall::RENAME, 1, EBUSY); }, false, true},
  };
  for (const auto& c : cases) {
    TempDir folder;
    put("zoomreel.par", OLD);
    FailingFileSystem fs;
    c.fail(fs);
    std::optional<std::string> before;
    Outcome outcome;
    {
      UsingFileSystem using_it(fs);
      outcome = append_whole("zoomreel.par", ENTRY, &before);
    }
    EXPECT_TRUE(outcome.ok()) << c.name << ": " << outcome.message();
    EXPECT_EQ(TempDir::read("zoomreel.par"), OLD + ENTRY) << c.name;
    EXPECT_EQ(renamed_over_file(fs), c.replaced) << c.name;
    EXPECT_EQ(before.has_value(), c.before_known) << c.name;
    if (before) {
      EXPECT_EQ(*before, OLD) << c.name;
    }
    EXPECT_EQ(names_here(), c.left) << c.name;
  }
}

// A file with a second name is appended in place, so that both names see it.
TEST(WholeAppend, FileWithTwoNamesIsAppendedInPlace) {
  TempDir folder;
  put("zoomreel.par", OLD);
  std::filesystem::create_hard_link("zoomreel.par", "other.par");
  FailingFileSystem fs;
  UsingFileSystem using_it(fs);
  EXPECT_TRUE(append_whole("zoomreel.par", ENTRY).ok());
  EXPECT_FALSE(renamed_over_file(fs));
  EXPECT_EQ(TempDir::read("other.par"), OLD + ENTRY);
}

// Where even the append in place fails, what got in is taken back: the file
// is as it was, and the message names the file and the system's reason.
TEST(WholeAppend, FailureInPlaceTakesBackWhatGotIn) {
  // The in-place path alone: the file may not be opened for reading.
  const auto in_place = [](FailingFileSystem& fs) {
    fs.add({.call = FsCall::OPEN, .error = EACCES, .matches = opens_file_read_write});
  };
  const struct {
    const char* name;
    std::function<void(FailingFileSystem&)> fail;
    int error;
    const char* message;
  } cases[] = {
      {"a full disk", [](FailingFileSystem& fs) { fs.fail(FsCall::WRITE, 1, ENOSPC); }, ENOSPC,
       "cannot append to zoomreel.par: No space left on device"},
      {"part of the entry, then a full disk",
       [](FailingFileSystem& fs) {
         fs.add({.call = FsCall::WRITE, .short_write = 10});
         fs.fail(FsCall::WRITE, 2, ENOSPC);
       },
       ENOSPC, "cannot append to zoomreel.par: No space left on device"},
      {"a flush that fails", [](FailingFileSystem& fs) { fs.fail(FsCall::FDATASYNC, 1, EIO); }, EIO,
       "cannot append to zoomreel.par: Input/output error"},
      {"no appending mode", [](FailingFileSystem& fs) { fs.fail(FsCall::FCNTL, 2, EBADF); }, EBADF,
       "cannot append to zoomreel.par: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    TempDir folder;
    put("zoomreel.par", OLD);
    FailingFileSystem fs;
    in_place(fs);
    c.fail(fs);
    Outcome outcome;
    {
      UsingFileSystem using_it(fs);
      outcome = append_whole("zoomreel.par", ENTRY);
    }
    EXPECT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.error(), c.error) << c.name;
    EXPECT_EQ(outcome.message(), c.message) << c.name;
    EXPECT_EQ(TempDir::read("zoomreel.par"), OLD) << c.name;
    EXPECT_EQ(names_here(), FILE_AND_LOCK) << c.name;
  }
}

// Each call of a whole append failed in turn, as the system may fail any of
// them, to a file that is there and to one that is not yet: the append
// either succeeds whole or fails with the file as it was (a missing one at
// most made empty), and leaves nothing but the file and its lock.
TEST(WholeAppend, AnyOneCallFailingLosesNothing) {
  for (const std::string& old : {OLD, std::string()}) {
    const bool missing = old.empty();
    const auto start = [&] {
      if (!missing) put("zoomreel.par", old);
    };
    long calls = 0;
    {
      TempDir folder;
      start();
      FailingFileSystem fs;
      UsingFileSystem using_it(fs);
      ASSERT_TRUE(append_whole("zoomreel.par", ENTRY).ok());
      calls = static_cast<long>(fs.calls.size());
    }
    ASSERT_GT(calls, 10);
    for (long n = 1; n <= calls; ++n) {
      TempDir folder;
      start();
      FailingFileSystem fs;
      fs.fail_call(n, EIO);
      Outcome outcome;
      {
        UsingFileSystem using_it(fs);
        outcome = append_whole("zoomreel.par", ENTRY);
      }
      const std::string what = std::string(missing ? "missing file, " : "") + "call " + std::to_string(n) + ", " +
                               name_of(fs.calls[static_cast<std::size_t>(n - 1)].call);
      EXPECT_EQ(TempDir::read("zoomreel.par"), outcome.ok() ? old + ENTRY : old) << what;
      if (!outcome.ok()) {
        EXPECT_EQ(outcome.message(), "cannot append to zoomreel.par: Input/output error") << what;
      }
      for (const std::string& name : names_here()) {
        EXPECT_TRUE(FILE_AND_LOCK.contains(name)) << name << " left after " << what;
      }
    }
  }
}

// Failures before anything is written: the name is refused or cannot be
// opened; nothing is created and nothing written.
TEST(WholeAppend, NameThatCannotBeAppendedToIsRefusedUntouched) {
  {
    TempDir folder;
    FailingFileSystem fs;
    fs.fail(FsCall::STAT, 1, EACCES);
    UsingFileSystem using_it(fs);
    const Outcome outcome = append_whole("zoomreel.par", ENTRY);
    EXPECT_EQ(outcome.message(), "cannot append to zoomreel.par: Permission denied");
    EXPECT_EQ(fs.count(FsCall::OPEN), 0);
  }
  {
    TempDir folder;
    FailingFileSystem fs;
    fs.fail(FsCall::OPEN, 1, EROFS, true);  // a read-only folder: nothing can be made in it
    UsingFileSystem using_it(fs);
    const Outcome outcome = append_whole("zoomreel.par", ENTRY);
    EXPECT_EQ(outcome.message(), "cannot append to zoomreel.par: Read-only file system");
    EXPECT_EQ(outcome.error(), EROFS);
    EXPECT_EQ(names_here(), std::set<std::string>{});
  }
  {
    TempDir folder;
    ASSERT_EQ(mkfifo("zoomreel.par", 0600), 0);
    FailingFileSystem fs;
    UsingFileSystem using_it(fs);
    const Outcome outcome = append_whole("zoomreel.par", ENTRY);
    EXPECT_EQ(outcome.message(), "cannot append to zoomreel.par: Is a FIFO, not a regular file");
    EXPECT_EQ(fs.count(FsCall::OPEN), 0);  // opening a FIFO would wait for a reader
  }
}

// A missing file is made only once the lock is held, and whole: at every
// call the writer makes (any one of which a kill may follow) the name holds
// nothing or the whole entry. A dangling link gets its target, and the lock
// goes beside that.
TEST(WholeAppend, MissingFileIsCreatedUnderTheLock) {
  for (const bool through_link : {false, true}) {
    TempDir folder;
    std::filesystem::create_directory("real");
    if (through_link) std::filesystem::create_symlink("real/kept.par", "zoomreel.par");
    const std::string created = through_link ? "/real/kept.par" : "/zoomreel.par";
    const std::string lock = through_link ? "/real/.kept.par.lock" : "/.zoomreel.par.lock";
    FailingFileSystem fs;
    bool file_there_at_lock = true;
    fs.add({.call = FsCall::FLOCK,
            .before = [&] { file_there_at_lock = std::filesystem::exists(folder.path().string() + created); }});
    std::string part_seen;
    for (int call = 0; call <= static_cast<int>(FsCall::FREMOVEXATTR); ++call) {
      fs.add({.call = static_cast<FsCall>(call), .onward = true, .before = [&] {
                const std::string path = folder.path().string() + created;
                if (!std::filesystem::exists(path)) return;
                const std::string text = TempDir::read(path);
                if (text != ENTRY && part_seen.empty()) part_seen = "\"" + text + "\"";
              }});
    }
    {
      UsingFileSystem using_it(fs);
      ASSERT_TRUE(append_whole("zoomreel.par", ENTRY).ok()) << through_link;
    }
    EXPECT_FALSE(file_there_at_lock) << through_link;
    EXPECT_EQ(part_seen, "") << through_link;
    EXPECT_EQ(TempDir::read(folder.path().string() + created), ENTRY) << through_link;
    EXPECT_TRUE(std::filesystem::exists(folder.path().string() + lock)) << through_link;
    EXPECT_EQ(through_link, std::filesystem::is_symlink("zoomreel.par"));
  }
}

// Another writer replaces the file while this one waits for the file's own
// lock: the file the name holds now is the one appended to, so both entries
// are kept.
TEST(WholeAppend, FileReplacedDuringTheWaitIsOpenedAgain) {
  TempDir folder;
  put("zoomreel.par", OLD);
  FailingFileSystem fs;
  // The second lock taken is the file's own; just before it, the other
  // writer's whole new file takes the name.
  fs.add({.call = FsCall::FLOCK, .nth = 2, .before = [] {
            put("theirs", OLD + "theirs\r\n");
            std::filesystem::rename("theirs", "zoomreel.par");
          }});
  std::optional<std::string> before;
  {
    UsingFileSystem using_it(fs);
    ASSERT_TRUE(append_whole("zoomreel.par", ENTRY, &before).ok());
  }
  EXPECT_EQ(TempDir::read("zoomreel.par"), OLD + "theirs\r\n" + ENTRY);
  EXPECT_EQ(before, OLD + "theirs\r\n");
  EXPECT_EQ(names_here(), FILE_AND_LOCK);
}

// While another writer holds the lock the caller is told the wait began, is
// asked between tries whether to go on, and told when it ends; given up, the
// append writes nothing and creates nothing.
TEST(WholeAppend, LockWaitIsToldAndCanBeGivenUp) {
  for (const bool give_up : {false, true}) {
    TempDir folder;
    // The other writer: its own open file description of the lock file.
    const int other = open(".zoomreel.par.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    std::string told;
    int asked = 0;
    LockWait wait{.began = [&] { told += "began "; },
                  .keep_waiting =
                      [&] {
                        told += "asked ";
                        EXPECT_FALSE(std::filesystem::exists("zoomreel.par"));
                        if (++asked < 3) return true;
                        if (give_up) return false;
                        close(other);  // the other writer is done
                        return true;
                      },
                  .ended = [&] { told += "ended"; }};
    const Outcome outcome = append_whole("zoomreel.par", ENTRY, nullptr, &wait);
    if (give_up) {
      close(other);
      EXPECT_EQ(told, "began asked asked asked ");
      EXPECT_EQ(outcome.error(), ECANCELED);
      EXPECT_EQ(outcome.message(), "");
      EXPECT_FALSE(std::filesystem::exists("zoomreel.par"));
    } else {
      EXPECT_EQ(told, "began asked asked asked ended");
      EXPECT_TRUE(outcome.ok()) << outcome.message();
      EXPECT_EQ(TempDir::read("zoomreel.par"), ENTRY);
    }
  }
}

}  // namespace
