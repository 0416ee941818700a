// Carrying the extended attributes over to the copy that replaces a file,
// with the system's calls failing the ways they may between two looks.
#include "files/file_attributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "failing_file_system.h"
#include "temp_dir.h"

namespace {

std::string value_of(int fd, const char* name) {
  char value[64] = {};
  const ssize_t got = fgetxattr(fd, name, value, sizeof value);
  return got < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(got));
}

// Two files, the old one with user.a=1 and user.b=2, the new one with a
// user.c of its own that the old file does not have.
struct Pair {
  TempDir dir;
  int from = open("old", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  int to = open("new", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  bool usable = fsetxattr(from, "user.a", "1", 1, 0) == 0 && fsetxattr(from, "user.b", "2", 1, 0) == 0 &&
                fsetxattr(to, "user.c", "3", 1, 0) == 0;
  ~Pair() {
    close(from);
    close(to);
  }
};

TEST(CopyExtendedAttributes, CopiesThemAllThroughWhatChangesInBetween) {
  const struct {
    const char* name;
    FsCall call;
    const char* of;  // the attribute the call names ("": any)
    int nth;
    int error;
    int result;
    const char* b;  // what the new file's user.b is then
  } cases[] = {
      {"nothing fails", FsCall::FSETXATTR, "", 0, 0, 0, "2"},
      {"the list grew between its size and its reading", FsCall::FLISTXATTR, "", 2, ERANGE, 0, "2"},
      {"an attribute taken away in between is not copied", FsCall::FGETXATTR, "user.b", 1, ENODATA, 0, "(none)"},
      {"an attribute that cannot be set", FsCall::FSETXATTR, "user.b", 1, EPERM, EPERM, "(none)"},
      {"an attribute that cannot be read", FsCall::FGETXATTR, "user.b", 1, EIO, EIO, "(none)"},
  };
  for (const auto& c : cases) {
    Pair files;
    if (!files.usable) GTEST_SKIP() << "the file system keeps no user attributes";
    FailingFileSystem fs;
    if (c.nth > 0) fs.fail_on(c.call, c.of, c.error, c.nth);
    {
      UsingFileSystem using_it(fs);
      EXPECT_EQ(copy_extended_attributes(files.from, files.to), c.result) << c.name;
    }
    EXPECT_EQ(value_of(files.to, "user.b"), c.b) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(value_of(files.to, "user.a"), "1") << c.name;
      EXPECT_EQ(value_of(files.to, "user.c"), "(none)") << c.name;  // the new file's own is taken away
    }
  }
}

// An attribute the system set on the new file by itself to the same value
// (a security label) counts as copied though setting it is refused.
TEST(CopyExtendedAttributes, OneAlreadyThereWithTheSameValueCountsAsCopied) {
  Pair files;
  if (!files.usable) GTEST_SKIP() << "the file system keeps no user attributes";
  ASSERT_EQ(fsetxattr(files.to, "user.a", "1", 1, 0), 0);
  FailingFileSystem fs;
  fs.fail_on(FsCall::FSETXATTR, "user.a", EPERM);
  UsingFileSystem using_it(fs);
  EXPECT_EQ(copy_extended_attributes(files.from, files.to), 0);
  EXPECT_EQ(value_of(files.to, "user.b"), "2");
}

// A file system without extended attributes has none to copy.
TEST(CopyExtendedAttributes, NoneWhereTheFileSystemHasNone) {
  TempDir dir;
  const int from = open("old", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int to = open("new", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  FailingFileSystem fs;
  fs.fail(FsCall::FLISTXATTR, 1, ENOTSUP, true);
  {
    UsingFileSystem using_it(fs);
    EXPECT_EQ(copy_extended_attributes(from, to), 0);
  }
  EXPECT_EQ(fs.count(FsCall::FSETXATTR), 0);
  close(from);
  close(to);
}

}  // namespace
