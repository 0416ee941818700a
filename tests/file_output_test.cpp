// The file-output helper: whole writes, files created whole or not at all,
// and files written beside the ones they replace.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "failing_file_system.h"
#include "files/file_output.h"
#include "private_mount.h"
#include "temp_dir.h"

namespace {

void put(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

int names_in(const std::filesystem::path& dir) {
  int names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++names;
  return names;
}

// More than a pipe holds at once: the writer sees short writes and goes on.
TEST(WriteAll, WritesEverythingThroughShortWritesAndNamesTheFailure) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  std::string got;
  std::thread reader([&] {
    char buffer[3000];  // reads smaller than the writes
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(write_all(ends[1], data.data(), data.size()), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, data);

  if (std::filesystem::exists("/dev/full")) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_all(full, "x", 1), ENOSPC);
    close(full);
  }
  EXPECT_EQ(write_all(-1, "x", 1), EBADF);
  EXPECT_EQ(file_failure("write", "a/b.png", ENOSPC), "cannot write a/b.png: No space left on device");
}

class FileBesideTest : public testing::TestWithParam<FileBeside::Naming> {};

TEST_P(FileBesideTest, ReplacesTheFileWholeOrLeavesItAsItWas) {
  TempDir dir;
  put("target", "old");
  {
    // Dropped half written: the old file stays and nothing else is left.
    FileBeside file;
    ASSERT_EQ(file.open("target", ".target.new", 0644, GetParam()), 0);
    ASSERT_EQ(file.write("half"), 0);
  }
  EXPECT_EQ(TempDir::read("target"), "old");
  EXPECT_EQ(names_in("."), 1);

  FileBeside file;
  ASSERT_EQ(file.open("target", ".target.new", 0640, GetParam()), 0);
  ASSERT_EQ(file.write("new "), 0);
  ASSERT_EQ(file.write("whole"), 0);
  EXPECT_EQ(TempDir::read("target"), "old");  // not before it is put in place
  ASSERT_EQ(file.put_in_place(true), 0);
  EXPECT_EQ(TempDir::read("target"), "new whole");
  EXPECT_EQ(names_in("."), 1);
  struct stat info {};
  ASSERT_EQ(stat("target", &info), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);
}

TEST_P(FileBesideTest, AFailedRenameAndAStaleTemporaryLeaveOtherFilesAlone) {
  TempDir dir;
  // A stale temporary name that points elsewhere: replaced, not followed.
  put("elsewhere", "keep");
  std::filesystem::create_symlink("elsewhere", ".target.new");
  std::filesystem::create_directory("target");  // no file can be renamed over it
  FileBeside file;
  ASSERT_EQ(file.open("target", ".target.new", 0644, GetParam()), 0);
  ASSERT_EQ(file.write("new"), 0);
  EXPECT_NE(file.put_in_place(false), 0);
  EXPECT_TRUE(std::filesystem::is_directory("target"));
  EXPECT_EQ(TempDir::read("elsewhere"), "keep");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(".target.new")));
  EXPECT_EQ(names_in("."), 2);
}

// A new file for a name not yet taken gets it only if nothing has taken it
// meanwhile, and never over what has.
TEST_P(FileBesideTest, ANewFileTakesOnlyAFreeName) {
  TempDir dir;
  FileBeside file;
  ASSERT_EQ(file.open("target", ".target.new", 0644, GetParam()), 0);
  ASSERT_EQ(file.write("new"), 0);
  ASSERT_EQ(file.put_in_place_new(true), 0);
  EXPECT_EQ(TempDir::read("target"), "new");
  EXPECT_EQ(names_in("."), 1);

  FileBeside late;
  ASSERT_EQ(late.open("target", ".target.new", 0644, GetParam()), 0);
  ASSERT_EQ(late.write("late"), 0);
  EXPECT_EQ(late.put_in_place_new(true), EEXIST);
  EXPECT_EQ(TempDir::read("target"), "new");
  EXPECT_EQ(names_in("."), 1);
}

INSTANTIATE_TEST_SUITE_P(BothNamings, FileBesideTest,
                         testing::Values(FileBeside::Naming::TEMPORARY, FileBeside::Naming::UNNAMED_FIRST),
                         [](const auto& naming) {
                           return naming.param == FileBeside::Naming::TEMPORARY ? "Temporary" : "UnnamedFirst";
                         });

// Each step of the write beside failing as the system may fail it: the step
// says so with the system's errno value, the target keeps its old bytes and
// no temporary is left, named or not.
TEST(FileBeside, EachFailingStepLeavesTheTargetAndNoTemporary) {
  const struct {
    const char* name;
    FileBeside::Naming naming;
    FsCall call;
    int nth;
    int error;
    bool fails_open;  // else put_in_place fails
  } cases[] = {
      {"the named temporary cannot be made", FileBeside::Naming::TEMPORARY, FsCall::OPEN, 1, EACCES, true},
      {"neither an unnamed file nor a named one", FileBeside::Naming::UNNAMED_FIRST, FsCall::OPEN, 1, EACCES, true},
      {"the flush fails", FileBeside::Naming::TEMPORARY, FsCall::FDATASYNC, 1, EIO, false},
      {"the unnamed file cannot be given its name", FileBeside::Naming::UNNAMED_FIRST, FsCall::LINKAT, 1, EMLINK,
       false},
      {"the closing fails", FileBeside::Naming::TEMPORARY, FsCall::CLOSE, 1, EIO, false},
      {"the closing of the unnamed file fails", FileBeside::Naming::UNNAMED_FIRST, FsCall::CLOSE, 1, EIO, false},
      {"the rename fails", FileBeside::Naming::TEMPORARY, FsCall::RENAME, 1, EXDEV, false},
      {"the unnamed file's rename fails", FileBeside::Naming::UNNAMED_FIRST, FsCall::RENAME, 1, EXDEV, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    put("target", "old");
    FailingFileSystem fs;
    fs.fail(c.call, c.nth, c.error);
    if (c.naming == FileBeside::Naming::UNNAMED_FIRST && c.call == FsCall::OPEN) fs.fail(FsCall::OPEN, 2, EACCES);
    UsingFileSystem using_it(fs);
    FileBeside file;
    const int opened = file.open("target", ".target.new", 0644, c.naming);
    if (c.fails_open) {
      EXPECT_EQ(opened, c.error) << c.name;
    } else {
      ASSERT_EQ(opened, 0) << c.name;
      ASSERT_EQ(file.write("new"), 0) << c.name;
      EXPECT_EQ(file.put_in_place(true), c.error) << c.name;
    }
    EXPECT_EQ(TempDir::read("target"), "old") << c.name;
    EXPECT_EQ(names_in("."), 1) << c.name;
  }
}

// Where the folder's file system has no unnamed files, the file is written
// under its temporary name instead, and put in place the same.
TEST(FileBeside, WithoutUnnamedFilesTheTemporaryNameServes) {
  TempDir dir;
  put("target", "old");
  FailingFileSystem fs;
  fs.fail(FsCall::OPEN, 1, EOPNOTSUPP);
  UsingFileSystem using_it(fs);
  FileBeside file;
  ASSERT_EQ(file.open("target", ".target.new", 0644, FileBeside::Naming::UNNAMED_FIRST), 0);
  EXPECT_TRUE(std::filesystem::exists(".target.new"));
  ASSERT_EQ(file.write("new"), 0);
  ASSERT_EQ(file.put_in_place(true), 0);
  EXPECT_EQ(TempDir::read("target"), "new");
  EXPECT_EQ(names_in("."), 1);
  EXPECT_EQ(fs.count(FsCall::LINKAT), 0);
}

TEST(CreateWhole, NeverReplacesAFileAndTakesBackOneItCouldNotFinish) {
  {
    TempDir dir;
    ASSERT_EQ(create_whole("new", "bytes").error, 0);
    EXPECT_EQ(TempDir::read("new"), "bytes");
    const CreateResult again = create_whole("new", "other");
    EXPECT_EQ(again.error, EEXIST);
    EXPECT_EQ(again.failed_at, CreateResult::Step::OPEN);
    EXPECT_EQ(TempDir::read("new"), "bytes");
  }
  // A file system of one page: the file is created, cannot be written whole
  // and is removed again.
  const auto outcome = private_mount::run_on_tmpfs(0, "size=4k", [] {
    const CreateResult created = create_whole("big", std::string(64 * 1024, 'x'));
    if (created.error != ENOSPC || created.failed_at != CreateResult::Step::WRITE) {
      return "error " + std::to_string(created.error);
    }
    if (std::filesystem::exists("big")) return std::string("the partial file is left");
    return std::string();
  });
  if (outcome.skipped) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(outcome.failure, "");

  // A write or a closing that fails: the step is named and the file removed.
  for (const auto& [call, step] :
       {std::pair{FsCall::WRITE, CreateResult::Step::WRITE}, std::pair{FsCall::CLOSE, CreateResult::Step::CLOSE}}) {
    TempDir dir;
    FailingFileSystem fs;
    fs.fail(call, 1, EIO);
    UsingFileSystem using_it(fs);
    const CreateResult created = create_whole("new", "bytes");
    EXPECT_EQ(created.error, EIO) << name_of(call);
    EXPECT_EQ(created.failed_at, step) << name_of(call);
    EXPECT_EQ(names_in("."), 0) << name_of(call);
  }
}

}  // namespace
