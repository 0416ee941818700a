#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "arith/extended.h"
#include "device/window_notes.h"
#include "explore/keyframe.h"
#include "explore/render.h"
#include "formats/keyframe_reader.h"
#include "fresh_state.h"
#include "pictures/picture.h"
#include "private_mount.h"
#include "session_checks.h"
#include "shell/program.h"
#include "temp_dir.h"

namespace {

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
       "  params=0.100000000000000006/0.66666666666666663   colors=@zoomreel.map inside=0 bailout=9\r\n", "4464"},
      {0.0, 0.0, 65535.9, "  colors=@zoomreel.map inside=0 bailout=9\r\n", "65535"},
  };
  for (const auto& c : cases) {
    view_state.param_re = c.param_re;
    view_state.param_im = c.param_im;
    view_state.max_iter = c.max_iter;
    const std::string entry = keyframe_entry(1);
    const std::string count = c.count;
    EXPECT_EQ(entry, "ZoomReel1         { ; diameter=7.5, maxiter=" + count +
                         "\r\n  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=" + count + "\r\n" + c.third_line +
                         "  }\r\n");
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
std::vector<FileNote> told;
void hear_save(const FileNote& note) { told.push_back(note); }

TEST_F(ExportTest, EachExportIsToldToTheWindow) {
  const WindowListener listener{nullptr, hear_save, nullptr};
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
  EXPECT_TRUE(told[0].ok);
  EXPECT_EQ(told[0].message, "entry 1 saved as the 1st of zoomreel.par");
  EXPECT_EQ(told[1].message, "entry 2 saved as the 2nd of zoomreel.par");
  EXPECT_FALSE(told[2].ok);
  EXPECT_EQ(told[2].message, "cannot append to zoomreel.par: Is a directory");
}

// Another program holds the lock (its own open file description of the lock
// file) while the user presses "d" in a whole session. The user is the
// observer: it presses "d" at the first idle and, once the window has been
// told of the wait, acts at each rest of the wait in turn.
class ExportWhileLocked : public ::testing::Test {
 protected:
  void SetUp() override {
    other_ = open(".zoomreel.par.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(other_, 0);
    ASSERT_EQ(flock(other_, LOCK_EX), 0);
    told.clear();
    waits.clear();
    listen_to_program(&listener_);
    start_fresh();
    view_state.screen = nullptr;  // the program sets it
  }
  void TearDown() override {
    listen_to_program(nullptr);
    release();
  }
  void release() {
    if (other_ >= 0) close(other_);
    other_ = -1;
  }
  // At the first idle "d"; then each rest of the wait, once the window has
  // been told of it, gets the next of `during`; once the save is told
  // `after` runs at every moment until it returns true.
  void run(std::vector<std::function<void()>> during, std::function<bool(scripted::Moment)> after) {
    std::size_t next = 0;
    bool pressed = false, finished = false;
    scripted::machine().observer = [&](scripted::Moment moment) {
      if (!pressed) {
        if (moment != scripted::Moment::IDLE) return;
        scripted::machine().keys.push_back('d');
        pressed = true;
      } else if (moment == scripted::Moment::IDLE && !waits.empty() && waits.back().waiting && next < during.size()) {
        during[next++]();
      } else if (!told.empty() && !finished) {
        finished = after(moment);
      }
    };
    char name[] = "zoomreel";
    char* words[] = {name, nullptr};
    std::thread program([&] { zoomreel_main(1, words); });
    program.join();
  }

  static std::vector<SaveWait> waits;
  static void hear_wait(const SaveWait& wait) { waits.push_back(wait); }
  const WindowListener listener_{nullptr, hear_save, hear_wait};
  TempDir dir_;
  int other_ = -1;
};
std::vector<SaveWait> ExportWhileLocked::waits;

const char* const WAITING = "waiting for zoomreel.par (held by another program), Escape gives up";
const char* const UNSAVED = "entry 1 not saved: zoomreel.par is held by another program";

// The window is told of the wait, no file is made before the lock is had,
// and what the user does meanwhile with the mouse is there when it is over:
// the button held and the pointer moved zoom in on the moved centre.
TEST_F(ExportWhileLocked, WindowIsToldAndTheMouseIsKeptForAfterTheWait) {
  bool file_during_wait = true;
  run({[&] {
         file_during_wait = std::filesystem::exists("zoomreel.par");
         scripted::machine().buttons = 1;
         scripted::machine().column += 8;
       },
       [&] { release(); }},
      [](scripted::Moment moment) {
        // The picture of the zoom is shown: the user lets go and leaves.
        if (moment != scripted::Moment::RETRACE) return false;
        scripted::machine().buttons = 0;
        scripted::machine().keys.push_back(27);
        return true;
      });
  EXPECT_FALSE(file_during_wait);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0].message, WAITING);
  EXPECT_EQ(waits[0].unsaved, UNSAVED);
  EXPECT_FALSE(waits[1].waiting);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].message, "entry 1 saved as the 1st of zoomreel.par");
  EXPECT_EQ(TempDir::read("zoomreel.par"), EXAMPLE_ENTRY);
  EXPECT_EQ(view_state.frame_count, 1);
  // One zoom step after the wait, about the moved pointer: 50 x 1.02.
  EXPECT_EQ(view_state.max_iter, 51.0);
  EXPECT_NE(view_state.center_x, 0.0);
}

// Escape during the wait gives the entry up: nothing is written or created,
// the number is not used, and the window and standard error say so; the
// program goes on until the next Escape.
TEST_F(ExportWhileLocked, EscapeGivesTheEntryUpAndSaysSo) {
  testing::internal::CaptureStderr();
  run({[] { scripted::machine().keys.push_back('w'); }, [] { scripted::machine().keys.push_back(27); }},
      [](scripted::Moment moment) {
        if (moment != scripted::Moment::IDLE) return false;
        scripted::machine().keys.push_back(27);
        return true;
      });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("zoomreel: ") + UNSAVED + "\n");
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_FALSE(waits[1].waiting);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].ok);
  EXPECT_EQ(told[0].message, UNSAVED);
  EXPECT_FALSE(std::filesystem::exists("zoomreel.par"));
  EXPECT_EQ(view_state.frame_count, 0);
}

// A FIFO, a device or a socket under the name is no parameter file: nothing
// is written to it (a FIFO's reader gets nothing, a device swallows nothing),
// the failure is told and the number stays unused.
TEST_F(ExportTest, WhatIsNoRegularFileIsRefusedAndTheNumberingDoesNotAdvance) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "socket.par");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(mkfifo("fifo.par", 0600), 0);
  // The FIFO has a reader, so that anything written to it could be read back.
  const int reader = open("fifo.par", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    const char* target;
    const char* reason;
  } cases[] = {
      {"fifo.par", "Is a FIFO, not a regular file"},
      {"/dev/full", "Is a character device, not a regular file"},
      {"/dev/null", "Is a character device, not a regular file"},
      {"socket.par", "Is a socket, not a regular file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove("zoomreel.par");
    std::filesystem::create_symlink(c.target, "zoomreel.par");
    testing::internal::CaptureStderr();
    export_keyframe();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("zoomreel: cannot append to zoomreel.par: ") + c.reason + "\n");
    EXPECT_EQ(view_state.frame_count, 0) << c.target;
  }
  char byte = 0;
  EXPECT_LE(read(reader, &byte, 1), 0) << "the FIFO got an entry";
  close(reader);
  close(listener);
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

// Views whose corners, read back, give the view to a millionth of the half
// extent: the entry is the four specified lines and nothing more.
TEST_F(ExportTest, ShallowViewsGiveTheSpecifiedEntry) {
  const struct {
    double center_x, center_y, half_width, half_height;
  } cases[] = {
      {0.0, 0.0, -3.0, -2.25},
      {-0.7436438870371587, 0.1318259042053120, -3.0 * 0.59, -2.25 * 0.59},  // five steps in
      {-0.7436438870371587, 0.1318259042053120, -3.0 * 7e-5, -2.25 * 7e-5},  // ninety
      {-0.7436438870371587, 0.1318259042053120, -2e-9, -1.5e-9},             // two hundred
      {0.25, -0.5, 1e-3, 2e-3},
  };
  for (const auto& c : cases) {
    view_state.center_x = c.center_x;
    view_state.center_y = c.center_y;
    view_state.half_width = c.half_width;
    view_state.half_height = c.half_height;
    const std::string entry = keyframe_entry(1);
    EXPECT_EQ(entry.find("view="), std::string::npos) << entry;
    EXPECT_EQ(session_checks::parameter_file(entry, 1), "") << entry;
  }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The explorer's picture of the view it holds, in a 160 x 100 viewport at the
// frame's top-left corner: its renderer with the arguments its loop passes,
// coarse pass only, so every pixel it leaves at an even column and row is a
// point it computed.
void draw_explorers_picture() {
  ViewState& v = view_state;
  v.view_left = 0;
  v.view_top = 0;
  v.view_width = 160;
  v.view_height = 100;
  v.refine_enabled = 0;
  const Extended hw = v.half_width, hh = v.half_height;
  render_view_reference(to_double(v.center_x - hw), to_double(hw * 2.0 / v.view_width), to_double(v.center_y + hh),
                        to_double(hh * 2.0 / v.view_height), to_iteration_count(v.max_iter));
}

// Pixels at even columns and rows where the still and the explorer differ.
int differing_samples(const std::vector<std::uint8_t>& still) {
  int differing = 0;
  for (int r = 0; r < 100; r += 2) {
    for (int k = 0; k < 160; k += 2) {
      differing += still[static_cast<std::size_t>(r) * 160 + k] != frame_read(*view_state.screen, r * 320 + k);
    }
  }
  return differing;
}

// Deep views: the entry carries the view itself, and the still that the
// keyframe renderer makes of it at the explorer's viewport size is the
// explorer's picture. The half height has the viewport's shape, so the still
// is not widened.
TEST_F(ExportTest, DeepEntryCarriesTheViewAndItsStillIsTheExplorersPicture) {
  // Limits at which each view shows detail; below about 1e-15 the corners
  // alone no longer give the explorer's picture.
  const struct {
    double half;
    double limit;
    bool corners_fail;
  } cases[] = {{1e-12, 3000, false}, {1e-15, 8000, true}, {1e-16, 12000, true}};
  for (const auto [half, limit, corners_fail] : cases) {
    start_fresh();
    view_state.center_x = -0.7436438870371587;
    view_state.center_y = 0.1318259042053120;
    view_state.half_width = -half;
    view_state.half_height = -half * 0.625;
    view_state.max_iter = limit;
    const std::string entry = keyframe_entry(1);
    const auto field = entry.find(" view=");
    ASSERT_NE(field, std::string::npos) << half;
    EXPECT_LT(field, entry.find("\r\n"));  // in the comment of the first line

    const KeyframeFile file = parse_keyframes(entry);
    ASSERT_EQ(file.keyframes.size(), 1u) << half;
    ASSERT_TRUE(file.problems.empty()) << file.problems[0].message;
    const Keyframe& k = file.keyframes[0];
    EXPECT_TRUE(k.exact);
    EXPECT_TRUE(same_bits(k.view.center_x, view_state.center_x));
    EXPECT_TRUE(same_bits(k.view.center_y, view_state.center_y));
    EXPECT_TRUE(same_bits(k.view.half_width, view_state.half_width));
    EXPECT_TRUE(same_bits(k.view.half_height, view_state.half_height));

    const auto still = render_picture(fit_view(k.view, 160, 100), 160, 100, 4);
    const ReelView corners_only =
        view_from_corners(k.corners[0], k.corners[1], k.corners[2], k.corners[3], k.view.limit, 0.0, 0.0);
    const auto from_corners = render_picture(fit_view(corners_only, 160, 100), 160, 100, 4);
    draw_explorers_picture();
    EXPECT_EQ(differing_samples(still), 0) << half;
    if (corners_fail) {
      EXPECT_GT(differing_samples(from_corners), 100) << half;  // what the corners alone gave
    }
    EXPECT_GT(std::set<std::uint8_t>(still.begin(), still.end()).size(), 10u) << half;  // a picture with detail
  }
}

// Far past the depth where the explorer's neighbouring pixels are the same
// point (a pixel step of 1.25e-21 against a spacing of about 5e-20 of the
// extended format near 0.74) the entry is still written, and still carries
// the view to the last bit.
TEST_F(ExportTest, EntryIsWrittenPastTheDepthWherePixelsMerge) {
  view_state.center_x = -0.7436438870371587;
  view_state.center_y = 0.1318259042053120;
  view_state.half_width = -1e-19;
  view_state.half_height = -6.25e-20;
  export_keyframe();
  EXPECT_EQ(view_state.frame_count, 1);
  const std::string text = file();
  EXPECT_EQ(text.rfind("ZoomReel1         { ; diameter=2.3585e-19, maxiter=50 "
                       "view=-0.7436438870371587/0.131825904205312/-1e-19/-6.25e-20\r\n",
                       0),
            0u)
      << text;
  const KeyframeFile read = parse_keyframes(text);
  ASSERT_EQ(read.keyframes.size(), 1u);
  EXPECT_TRUE(read.keyframes[0].exact);
  EXPECT_EQ(read.keyframes[0].view.half_width, -1e-19);
  EXPECT_EQ(read.keyframes[0].view.half_height, -6.25e-20);
}

// What the user put into the file stays: other text, LF line ends, edits.
TEST_F(ExportTest, AppendKeepsTheFileTheUserWroteItsModeAndItsLinks) {
  const std::string own = "my notes\nZoomReel7         { ; diameter=1, maxiter=9\n  reset type=mandel\n";
  {
    std::ofstream out("saved.par", std::ios::binary);
    out << own;
  }
  chmod("saved.par", 0640);
  std::filesystem::create_symlink("saved.par", "zoomreel.par");
  export_keyframe();
  EXPECT_EQ(TempDir::read("saved.par"), own + EXAMPLE_ENTRY);
  EXPECT_TRUE(std::filesystem::is_symlink("zoomreel.par"));
  struct stat st {};
  ASSERT_EQ(stat("saved.par", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A file with a second name is appended in place, so both names see it.
  std::filesystem::remove("zoomreel.par");
  std::filesystem::create_hard_link("saved.par", "zoomreel.par");
  export_keyframe();
  EXPECT_EQ(TempDir::read("saved.par"), own + EXAMPLE_ENTRY + std::string(EXAMPLE_ENTRY).replace(8, 1, "2"));
  EXPECT_EQ(view_state.frame_count, 2);
  // Nothing else is left in the folder but the writers' locks.
  std::vector<std::string> others;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename();
    if (name != "saved.par" && name != "zoomreel.par" && !(name.starts_with(".") && name.ends_with(".par.lock"))) {
      others.push_back(name);
    }
  }
  EXPECT_EQ(others, std::vector<std::string>{});
}

// What getfacl says of a file's access list, or "" when it cannot tell.
std::string access_list(const char* path) {
  const std::string command = std::string("getfacl -p ") + path + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  return pclose(pipe) == 0 ? text : "";
}

// The file's access list and its other extended attributes stay as they were:
// the copy that replaces the file is given them, and loses a list that the
// folder's default would give a new file; its mode stays too, though the
// group bits of a file with a list are the list's mask.
TEST_F(ExportTest, AppendKeepsTheFilesAccessListAndAttributes) {
  if (std::system("command -v setfacl >/dev/null && command -v getfacl >/dev/null") != 0) {
    FAIL() << "setfacl and getfacl are missing (scripts/bootstrap test installs acl)";
  }
  const struct {
    const char* name;
    const char* setup;  // after zoomreel.par is made with mode 644
  } cases[] = {
      {"a list on the file", "setfacl -m u:nobody:rw zoomreel.par"},
      {"a list and a mask narrower than the mode", "setfacl -m u:nobody:rw,m::r zoomreel.par"},
      {"a default list on the folder", "setfacl -d -m u:nobody:rwx ."},
  };
  for (const auto& c : cases) {
    TempDir folder;
    {
      std::ofstream out("zoomreel.par", std::ios::binary);
      out << "my notes\n";
    }
    chmod("zoomreel.par", 0644);
    if (std::system((std::string(c.setup) + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "the file system of " << folder.path() << " takes no access lists";
    }
    const bool user_attributes = setxattr("zoomreel.par", "user.note", "mine", 4, 0) == 0;
    const std::string list = access_list("zoomreel.par");
    ASSERT_NE(list, "");
    struct stat before {};
    ASSERT_EQ(stat("zoomreel.par", &before), 0);
    view_state.frame_count = 0;
    export_keyframe();
    ASSERT_EQ(view_state.frame_count, 1) << c.name;
    EXPECT_EQ(TempDir::read("zoomreel.par"), std::string("my notes\n") + EXAMPLE_ENTRY) << c.name;
    EXPECT_EQ(access_list("zoomreel.par"), list) << c.name;
    struct stat after {};
    ASSERT_EQ(stat("zoomreel.par", &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    if (user_attributes) {
      char value[16] = {};
      EXPECT_EQ(getxattr("zoomreel.par", "user.note", value, sizeof value), 4) << c.name;
      EXPECT_STREQ(value, "mine") << c.name;
    }
  }
}

// An append-only file (chattr +a) refuses to be opened for writing other
// than for appending, and to be replaced: the entry is appended in place.
TEST_F(ExportTest, AppendOnlyFileIsAppendedInPlace) {
  export_keyframe();
  const int fd = open("zoomreel.par", O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "the file system keeps no file flags";
  const int plain = flags;
  flags |= FS_APPEND_FL;
  if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    close(fd);
    GTEST_SKIP() << "no append-only files here (" << std::strerror(errno) << ")";
  }
  testing::internal::CaptureStderr();
  export_keyframe();
  const std::string error = testing::internal::GetCapturedStderr();
  ioctl(fd, FS_IOC_SETFLAGS, &plain);  // so that the folder can be removed
  close(fd);
  EXPECT_EQ(error, "");
  EXPECT_EQ(view_state.frame_count, 2);
  EXPECT_EQ(file(), EXAMPLE_ENTRY + std::string(EXAMPLE_ENTRY).replace(8, 1, "2"));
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

// --- the diameter's sum of squares is held in the extended format ---

namespace {

// 2 * sqrt(hw^2 + hh^2) with every step in x87 extended, then rounded to a
// double and laid out as %g (worked in tests/model/extended_model.py). Near 1e154
// each square still fits a double but their sum does not: summed as doubles
// the diameter would be inf.
TEST(KeyframeDiameter, SumOfSquaresIsHeldInTheExtendedFormat) {
  const struct {
    double half_width, half_height;
    const char* diameter;
  } cases[] = {
      // half_width  half_height  diameter (the double 0x1.0e0551a9edea1p+513, 0x1.1e667904707f5p+513)
      {1e154, 1e154, "2.82843e+154"},  // 2 * sqrt(2) * 1e154
      {-1.2e154, 9e153, "3e+154"},     // 2 * 1.5e154
  };
  for (const auto& c : cases) {
    start_fresh();
    reset_view(1);
    view_state.half_width = c.half_width;
    view_state.half_height = c.half_height;
    const std::string entry = keyframe_entry(1);
    EXPECT_EQ(entry.substr(0, entry.find(',')), std::string("ZoomReel1         { ; diameter=") + c.diameter)
        << c.half_width;
  }
}

}  // namespace
