#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "device/palette.h"
#include "device/window_notes.h"
#include "formats/parameter_file.h"
#include "full_output.h"
#include "run_program.h"
#include "temp_dir.h"
#include "zoomreel_version.h"

namespace {

using scripted::Call;
using scripted::CallKind;
using testing::ExitedWithCode;

const char* const USAGE = "Usage: zoomreel [xmax xmin ymax ymin maxiter]\n";

// Runs the program with a fresh machine and returns what it printed; what it
// said on standard error goes to said when it is given.
std::string printed_by(std::vector<std::string> words, int& status, std::string* said = nullptr) {
  prepare_session({});
  testing::internal::CaptureStdout();
  if (said != nullptr) testing::internal::CaptureStderr();
  status = run_program(std::move(words));
  if (said != nullptr) *said = testing::internal::GetCapturedStderr();
  return testing::internal::GetCapturedStdout();
}

void expect_no_device_touched() {
  const auto& m = scripted::machine();
  EXPECT_TRUE(m.calls.empty());
  EXPECT_EQ(view_state.screen, nullptr);
}

// Too few or too many words: the usage message and status 0, and one line on
// standard error that names the first word that is no number, or the count.
TEST(Usage, AnyCountButNoneOrFiveNumbers) {
  const struct {
    std::vector<std::string> words;
    std::string said;  // after "zoomreel: "
  } cases[] = {
      {{"1"}, "1 number given; the view takes five (xmax xmin ymax ymin maxiter) or none"},
      {{"1", "2"}, "2 numbers given; the view takes five (xmax xmin ymax ymin maxiter) or none"},
      {{"1", "2", "3", "4"}, "4 numbers given; the view takes five (xmax xmin ymax ymin maxiter) or none"},
      {{"1", "2", "3", "4", "5", "6"}, "6 numbers given; the view takes five (xmax xmin ymax ymin maxiter) or none"},
      {{"1", "2", "3", "4", "5", "6", "7"},
       "7 numbers given; the view takes five (xmax xmin ymax ymin maxiter) or none"},
      {{"abc"}, "\"abc\" is not a number"},
      {{"1", "2", "x", "4"}, "\"x\" is not a number"},
      {{"--bogus"}, "\"--bogus\" is not an option; zoomreel --help lists them"},
      {{"-h"}, "\"-h\" is not an option; zoomreel --help lists them"},
      {{"1", "--bogus", "3"}, "\"--bogus\" is not an option; zoomreel --help lists them"},
      {{"--version", "1"}, "--version stands alone"},
      {{"1", "--help"}, "--help stands alone"},
      {{"1", "--open", "a.par"}, "--open comes first: zoomreel --open FILE [N]"},
      // Shown escaped and cut short, whatever the word holds.
      {{"\x1b[2J\xef\xbb\xbf"}, "\"\\x1b[2J\\xef\\xbb\\xbf\" is not a number"},
      {{std::string(100, 'z')}, "\"" + std::string(60, 'z') + "...\" is not a number"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"zoomreel"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    int status = -1;
    std::string said;
    EXPECT_EQ(printed_by(words, status, &said), USAGE) << words[1];
    EXPECT_EQ(status, 0) << words[1];
    EXPECT_EQ(said, std::string("zoomreel: ") + c.said + "\n") << words[1];
    expect_no_device_touched();
  }
}

// --help prints the usage line first, then the mouse and key table; any other
// single word is the usage line alone.
TEST(Usage, HelpAddsTheMouseAndKeyTable) {
  int status = -1;
  const std::string help = printed_by({"zoomreel", "--help"}, status);
  EXPECT_EQ(status, 0);
  expect_no_device_touched();
  EXPECT_EQ(help.rfind(USAGE, 0), 0u) << help;
  // Every command line besides the usage line's, before the table.
  for (const char* option : {"zoomreel --open FILE [N]\n", "--open FILE [N]  ", "--help  ", "--version  "}) {
    EXPECT_LT(help.find(option), help.find("left button")) << option;
  }
  for (const char* entry :
       {"left button", "Shift + move", "iteration limit", "zoomreel.par", "Escape", "F1", "Shift+F12"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry;
  }
  for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
    end = help.find('\n', at);
    EXPECT_LE(end - at, 74u) << help.substr(at, end - at);
  }
  for (const char* word : {"-help", "--HELP", "-h", "--help=1"}) {
    EXPECT_EQ(printed_by({"zoomreel", word}, status), USAGE) << word;
    EXPECT_EQ(status, 0);
  }
}

// Text that could not be written is a failure with one line, not status 0.
TEST(Usage, HelpAndVersionThatCannotBeWrittenFail) {
  for (const char* word : {"--help", "--version"}) {
    int status = -1;
    const std::string said = with_full_stdout([&] {
      prepare_session({});
      status = run_program({"zoomreel", word});
    });
    EXPECT_EQ(status, 1) << word;
    EXPECT_EQ(said, "zoomreel: cannot write to standard output: No space left on device\n") << word;
  }
}

TEST(Usage, NameComesFromArgumentZero) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"D:\\TOOLS\\ZOOMREEL.EXE", "ZOOMREEL"},
      {"ZOOMREEL.EXE", "ZOOMREEL"},
      {"A:ZOOMREEL.EXE", "A:ZOOMREEL"},
      {"D:\\V1.2\\ZOOMREEL", "ZOOMREEL"},
      {"D:\\TOOLS\\ZOOMREEL.OLD.EXE", "ZOOMREEL.OLD"},
      {"ZOOMREEL", "ZOOMREEL"},
      {"./build/zoomreel", "zoomreel"},
      {"/usr/local/bin/zoomreel", "zoomreel"},
      {"/opt/zr-1.2/bin\\zoomreel.bin", "zoomreel"},
      {"", ""},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(printed_by({c.path, "too few"}, status),
              std::string("Usage: ") + c.name + " [xmax xmin ymax ymin maxiter]\n")
        << c.path;
    EXPECT_EQ(status, 0);
  }
}

// Five words of which one holds no number: the usage message, one line that
// names the word and its place, and status 2, as a refused --open.
TEST(Usage, ArgumentThatHoldsNoDecimalNumber) {
  const char* const unreadable[] = {"",     " ",      "abc", "inf", "-inf", "infinity", "nan", "NAN",
                                    "0x10", "-0X1p3", ".",   "-",   "+",    "e5",       ".e1", "--1"};
  const char* const places[] = {"xmax, argument 1", "xmin, argument 2", "ymax, argument 3", "ymin, argument 4",
                                "maxiter, argument 5"};
  for (const char* word : unreadable) {
    for (int position = 1; position <= 5; ++position) {
      std::vector<std::string> words = {"zoomreel", "3", "-3", "2.25", "-2.25", "50"};
      words[position] = word;
      int status = -1;
      std::string said;
      EXPECT_EQ(printed_by(words, status, &said), USAGE) << "'" << word << "' as argument " << position;
      EXPECT_EQ(status, 2);
      const std::string expected =
          word[0] == '-' ? std::string("zoomreel: \"") + word + "\" is not an option; zoomreel --help lists them\n"
                         : std::string("zoomreel: \"") + word + "\" is not a number (" + places[position - 1] + ")\n";
      EXPECT_EQ(said, expected);
      expect_no_device_touched();
    }
  }
}

// The iteration limit keeps the low 16 bits of its whole part, as the count
// always has; a limit that does not fit is started with all the same, and
// the user is told what it counts as.
TEST(Usage, ALimitBeyondTheCountIsKeptAndSaid) {
  const struct {
    const char* limit;
    const char* said;  // nothing when empty
  } cases[] = {
      {"99999999",
       "zoomreel: an iteration limit of 99999999 counts as 57599: the count keeps the low 16 bits of its "
       "whole part (0 to 65535)\n"},
      {"-5",
       "zoomreel: an iteration limit of -5 counts as 65531: the count keeps the low 16 bits of its whole part "
       "(0 to 65535)\n"},
      {"70000.7",
       "zoomreel: an iteration limit of 70000.7 counts as 4464: the count keeps the low 16 bits of its "
       "whole part (0 to 65535)\n"},
      {"65535.9", ""},
      {"65536", ""},  // counts as 0, which stands for 65536
      {"0", ""},
      {"-0.5", ""},
      {"50", ""},
  };
  for (const auto& c : cases) {
    prepare_session({});
    testing::internal::CaptureStderr();
    const int status = run_program({"zoomreel", "3", "-3", "2.25", "-2.25", c.limit});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.limit;
    EXPECT_EQ(status, 0) << c.limit;
    EXPECT_EQ(view_state.max_iter, std::strtod(c.limit, nullptr)) << c.limit;
  }
}

TEST(Version, AloneItPrintsTheNameAndVersion) {
  int status = -1;
  EXPECT_EQ(printed_by({"zoomreel", "--version"}, status), std::string("zoomreel ") + ZOOMREEL_VERSION + "\n");
  EXPECT_EQ(status, 0);
  expect_no_device_touched();
}

TEST(Version, AnyOtherFormIsAWrongCommandLine) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"zoomreel", "--version", "1"}, {"zoomreel", "1", "--version"}, {"zoomreel", "--versions"},
      {"zoomreel", "-version"},       {"zoomreel", "--VERSION"},
  };
  for (const auto& words : command_lines) {
    int status = -1;
    EXPECT_EQ(printed_by(words, status), USAGE) << words[1];
    EXPECT_EQ(status, 0);
    expect_no_device_touched();
  }
  // In the place of a number among five words it is refused as a word.
  int status = -1;
  EXPECT_EQ(printed_by({"zoomreel", "--version", "3", "-3", "2.25", "-2.25"}, status), USAGE);
  EXPECT_EQ(status, 2);
  expect_no_device_touched();
}

TEST(StartUp, DevicesInTheirOrderAndTheDefaultView) {
  const int status = run_session({"zoomreel"}, {});
  EXPECT_EQ(status, 0);

  // Mouse reset, graphics mode, palette, mouse home, the first picture shown,
  // the wait; then the turn that Escape woke (its pan of no motion puts the
  // mouse home), Escape read, text mode.
  const std::vector<Call> expected = {
      {CallKind::MOUSE_RESET},
      {CallKind::MODE_SET, 0x13},
      {CallKind::PALETTE_LOADED},
      {CallKind::POSITION_SET, 160, 100},
      {CallKind::RETRACE},
      {CallKind::IDLE},
      {CallKind::POSITION_SET, 160, 100},
      {CallKind::KEY_READ, 27},
      {CallKind::MODE_SET, 0x03},
  };
  EXPECT_EQ(scripted::device_calls(), expected);

  const ViewState& v = view_state;
  EXPECT_EQ(v.screen, &scripted::machine().frame);
  EXPECT_EQ(v.center_x, 0.0);
  EXPECT_EQ(v.center_y, 0.0);
  EXPECT_EQ(v.half_width, -3.0);
  EXPECT_EQ(v.half_height, -2.25);
  EXPECT_EQ(v.max_iter, 50.0);
  EXPECT_EQ(v.param_re, 0.0);
  EXPECT_EQ(v.param_im, 0.0);
  EXPECT_EQ(v.view_left, 80);
  EXPECT_EQ(v.view_top, 50);
  EXPECT_EQ(v.view_width, 160);
  EXPECT_EQ(v.view_height, 100);
  EXPECT_EQ(v.refine_enabled, 1);
  EXPECT_EQ(v.refine_only, 0);
  EXPECT_EQ(v.frame_count, 0);

  // The palette went in whole: entry 1 and an entry that only the extended
  // format gives.
  const auto palettes = scripted::calls_of(CallKind::PALETTE_LOADED);
  ASSERT_EQ(palettes.size(), 1u);
  const auto& palette = *palettes[0].palette;
  EXPECT_EQ(palette[3], 30);
  EXPECT_EQ(palette[4], 40);
  EXPECT_EQ(palette[5], 20);
  EXPECT_EQ(palette[68 * 3 + 1], 57);

  // The top-left block shows 3 - 2.25i at limit 50; the surround is black.
  const Frame& frame = scripted::machine().frame;
  auto at = [&](int column, int row) { return frame_read(frame, row * 320L + column); };
  EXPECT_EQ(at(80, 50), 49);
  EXPECT_EQ(at(81, 51), 49);
  for (auto [column, row] : {std::pair{0, 0}, {79, 50}, {240, 50}, {80, 49}, {80, 150}, {319, 199}}) {
    EXPECT_EQ(at(column, row), 0) << column << "," << row;
  }
}

TEST(StartUp, TheDefaultViewGivenAsNumbersIsTheDefaultView) {
  run_session({"zoomreel"}, {});
  const ViewState without = view_state;
  const auto picture = frame_snapshot(scripted::machine().frame);

  run_session({"zoomreel", "3", "-3", "2.25", "-2.25", "50"}, {});
  const ViewState& with = view_state;
  EXPECT_EQ(with.center_x, without.center_x);
  EXPECT_EQ(with.center_y, without.center_y);
  EXPECT_EQ(with.half_width, without.half_width);
  EXPECT_EQ(with.half_height, without.half_height);
  EXPECT_EQ(with.max_iter, without.max_iter);
  EXPECT_EQ(with.param_re, 0.0);
  EXPECT_EQ(with.param_im, 0.0);
  EXPECT_EQ(with.view_width, without.view_width);
  EXPECT_EQ(frame_snapshot(scripted::machine().frame), picture);
}

TEST(StartUp, NumbersAreReadAsDecimalsWithTrailingTextIgnored) {
  run_session({"zoomreel", "1.5x", " \t-1.5e0junk", "+2e", "-.5E+1", "70000.7"}, {});
  const ViewState& v = view_state;
  EXPECT_EQ(v.center_x, 0.0);      // (-1.5 + 1.5) / 2
  EXPECT_EQ(v.half_width, -1.5);   // (-1.5 - 1.5) / 2
  EXPECT_EQ(v.center_y, -1.5);     // (-5 + 2) / 2
  EXPECT_EQ(v.half_height, -3.5);  // (-5 - 2) / 2
  EXPECT_EQ(v.max_iter, 70000.7);  // stored as given; the renderer counts 4464
}

TEST(StartUp, NumberBeyondTheDoubleRangeOverflowsInGraphicsMode) {
  const struct {
    int position;
    const char* word;
  } cases[] = {{1, "1e999"}, {4, "-2e400"}, {5, "1e5000"}};
  for (const auto& c : cases) {
    std::vector<std::string> words = {"zoomreel", "3", "-3", "2.25", "-2.25", "50"};
    words[c.position] = c.word;
    EXPECT_EXIT(
        {
          prepare_session({});
          scripted::machine().echo_calls = true;
          run_program(words);
        },
        ExitedWithCode(1), "^mouse reset\nmode 19\npalette\nFloating point error: Overflow\\.\n$")
        << c.word;
  }
}

TEST(Session, StartPressDThenEscapeWritesTheExampleEntry) {
  TempDir dir;
  EXPECT_EQ(run_session({"zoomreel"}, {{.keys = {'d'}}}), 0);
  EXPECT_EQ(TempDir::read("zoomreel.par"),
            "ZoomReel1         { ; diameter=7.5, maxiter=50\r\n"
            "  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=50\r\n"
            "  colors=@zoomreel.map inside=0 bailout=9\r\n"
            "  }\r\n");
  EXPECT_EQ(view_state.frame_count, 1);
  EXPECT_EQ(scripted::modes_set(), (std::vector<std::uint8_t>{0x13, 0x03}));
  // The export changes nothing on the screen and asks for no render.
  EXPECT_EQ(scripted::count_of(CallKind::RETRACE), 1);
}

// A window that listens hears the view of each picture as it is shown.
std::vector<ViewNote> views_told;
void hear_view(const ViewNote& view) { views_told.push_back(view); }

TEST(Session, EachPictureShownIsToldWithItsView) {
  const WindowListener listener{hear_view, nullptr, nullptr};
  views_told.clear();
  listen_to_program(&listener);
  run_session({"zoomreel"}, {{.keys = {'e'}}});
  listen_to_program(nullptr);
  ASSERT_EQ(views_told.size(), 2u);
  const ViewNote& start = views_told[0];
  EXPECT_EQ(start.center_x, 0.0);
  EXPECT_EQ(start.center_y, 0.0);
  EXPECT_EQ(start.half_width, -3.0);
  EXPECT_EQ(start.half_height, -2.25);
  EXPECT_EQ(start.iteration_limit, 50u);
  EXPECT_TRUE(start.refine_enabled);
  EXPECT_EQ(start.viewport_width, 160);
  EXPECT_EQ(start.viewport_height, 100);
  EXPECT_EQ(views_told[1].iteration_limit, 55u);  // 50 x 1.1
}

TEST(Session, TwoRunsNumberTheirEntriesFromOne) {
  TempDir dir;
  run_session({"zoomreel"}, {{.keys = {'d'}}, {.keys = {'d'}}});
  run_session({"zoomreel"}, {{.keys = {'D'}}, {.keys = {'d'}}});
  const std::string file = TempDir::read("zoomreel.par");
  std::vector<std::string> titles;
  for (std::size_t at = file.find("ZoomReel"); at != std::string::npos; at = file.find("ZoomReel", at + 1)) {
    titles.push_back(file.substr(at, 9));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"ZoomReel1", "ZoomReel2", "ZoomReel1", "ZoomReel2"}));
}

// --- starting at a saved entry --------------------------------------------------

// Two entries as the explorer writes them: a shallow one with a perturbation,
// and a deep one whose corners no longer hold its view, which it carries as
// well. Worked out with exact rationals rounded as the coprocessor rounds.
const std::string SHALLOW_ENTRY =
    "ZoomReel1         { ; diameter=2.23607, maxiter=300\r\n"
    "  reset type=mandel corners=2.5/0.5/0/-1 maxiter=300\r\n"
    "  params=0.25/-0.125   colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n";
const std::string DEEP_ENTRY =
    "ZoomReel2         { ; diameter=3.77359e-15, maxiter=8000 "
    "view=-0.7436438870371587/0.131825904205312/-1.6e-15/-1e-15\r\n"
    "  reset type=mandel corners=-0.743643887037157114/-0.743643887037160223/0.13182590420531301/"
    "0.131825904205311012 maxiter=8000\r\n"
    "  colors=@zoomreel.map inside=0 bailout=9\r\n"
    "  }\r\n";

void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

// The entry with its number as the first entry of a run.
std::string as_first(std::string entry) { return entry.replace(8, 1, "1"); }

TEST(OpenEntry, StartsAtTheEntrysViewLimitAndPerturbation) {
  TempDir dir;
  write_file("saved.par", "notes of mine\n" + SHALLOW_ENTRY + DEEP_ENTRY);

  // The last entry when no number is given: its own view, to the last bit.
  EXPECT_EQ(run_session({"zoomreel", "--open", "saved.par"}, {}), 0);
  const ViewState& v = view_state;
  EXPECT_EQ(v.center_x, -0.7436438870371587);
  EXPECT_EQ(v.center_y, 0.1318259042053120);
  EXPECT_EQ(v.half_width, -1.6e-15);
  EXPECT_EQ(v.half_height, -1e-15);
  EXPECT_EQ(v.max_iter, 8000.0);
  EXPECT_EQ(v.param_re, 0.0);
  EXPECT_EQ(v.param_im, 0.0);
  EXPECT_EQ(v.view_width, 160);
  EXPECT_EQ(v.refine_enabled, 1);
  EXPECT_EQ(scripted::modes_set(), (std::vector<std::uint8_t>{0x13, 0x03}));

  // Entry 1: the view its corners give on the command line, and its perturbation.
  EXPECT_EQ(run_session({"zoomreel", "--open", "saved.par", "1"}, {}), 0);
  EXPECT_EQ(v.center_x, 1.5);
  EXPECT_EQ(v.center_y, -0.5);
  EXPECT_EQ(v.half_width, -1.0);
  EXPECT_EQ(v.half_height, -0.5);
  EXPECT_EQ(v.max_iter, 300.0);
  EXPECT_EQ(v.param_re, 0.25);
  EXPECT_EQ(v.param_im, -0.125);
}

// Opening an entry and pressing "d" writes the same entry again, numbered
// as the first of the run.
TEST(OpenEntry, PressingDWritesTheOpenedEntryAgain) {
  for (const std::string& entry : {SHALLOW_ENTRY, DEEP_ENTRY}) {
    TempDir dir;
    write_file("saved.par", entry);
    EXPECT_EQ(run_session({"zoomreel", "--open", "saved.par"}, {{.keys = {'d'}}}), 0);
    EXPECT_EQ(TempDir::read("zoomreel.par"), as_first(entry));
  }
}

TEST(OpenEntry, WhatCannotBeOpenedGivesOneLineAndStatusTwo) {
  TempDir dir;
  write_file("two.par", SHALLOW_ENTRY + DEEP_ENTRY);
  write_file("empty.par", "no entries here\n");
  write_file("deep.par",
             SHALLOW_ENTRY +
                 "ZoomReel1         { ; diameter=2.5e-1000, maxiter=5000 deep=0/1/-1e-1000/-7.5e-1001/5000\r\n"
                 "  reset type=mandel corners=0/0/1/1 maxiter=5000\r\n"
                 "  colors=@zoomreel.map inside=0 bailout=9\r\n"
                 "  }\r\n");
  // Entry 2 is cut short: its closing brace is missing.
  write_file("cut.par", SHALLOW_ENTRY + DEEP_ENTRY.substr(0, DEEP_ENTRY.size() - 5) + SHALLOW_ENTRY);
  const struct {
    std::vector<std::string> words;
    const char* line;  // what follows "zoomreel: "
  } cases[] = {
      {{"--open"}, "usage: zoomreel --open FILE [N]"},
      {{"--open", "two.par", "1", "2"}, "usage: zoomreel --open FILE [N]"},
      {{"--open", "missing.par"}, "cannot read missing.par: No such file or directory"},
      {{"--open", "."}, "cannot read .: Is a directory"},
      {{"--open", "empty.par"}, "empty.par holds no entry"},
      {{"--open", "two.par", "3"}, "two.par holds 2 entries, not 3"},
      {{"--open", "two.par", "0"}, "the entry number is not a whole number from 1: \"0\""},
      {{"--open", "two.par", "-1"}, "the entry number is not a whole number from 1: \"-1\""},
      {{"--open", "two.par", "1x"}, "the entry number is not a whole number from 1: \"1x\""},
      {{"--open", "two.par", ""}, "the entry number is not a whole number from 1: \"\""},
      {{"--open", "cut.par", "2"}, "entry 2 of cut.par cannot be read: line 8: expected \"}\", found \"ZoomReel1"},
      // Deeper than doubles: said, with the command that draws it.
      {{"--open", "deep.par"},
       "the 2nd entry of deep.par holds a view deeper than the explorer can show (half width -1e-1000); "
       "zoomreel-render draws it: zoomreel-render --range 2:2 deep.par"},
      // Names that are no file: none is opened in a way that could wait.
      {{"--open", "fifo.par"}, "cannot read fifo.par: Is a FIFO, not a regular file"},
      {{"--open", "/dev/null"}, "cannot read /dev/null: Is a character device, not a regular file"},
      {{"--open", "socket.par"}, "cannot read socket.par: Is a socket, not a regular file"},
  };
  ASSERT_EQ(mkfifo("fifo.par", 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "socket.par");
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // An open that waits for a FIFO's writer would hang here for ever.
  alarm(60);
  for (const auto& c : cases) {
    std::vector<std::string> words = {"zoomreel"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    prepare_session({});
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_program(words);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, 2) << c.line;
    EXPECT_EQ(error.rfind(std::string("zoomreel: ") + c.line, 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.back(), '\n');
    expect_no_device_touched();
  }
  alarm(0);
  close(listener);
  // The entries around a broken one still open.
  EXPECT_EQ(run_session({"zoomreel", "--open", "cut.par", "3"}, {}), 0);
  EXPECT_EQ(view_state.param_re, 0.25);
}

// The saved notice names the entry's place in the file in the terms --open
// takes, and --open says which entry it opened in the same terms. Here the
// file already holds eight entries (the fourth cut short, so unreadable, and
// stray lines between and after them): "d" makes the 9th, whatever number
// the entry bears in its run.
std::vector<FileNote> notices;
void hear_notice(const FileNote& note) { notices.push_back(note); }

TEST(OpenEntry, TheSavedNoticeAndOpenAgreeOnTheEntrysPlace) {
  TempDir dir;
  const std::string cut = DEEP_ENTRY.substr(0, DEEP_ENTRY.size() - 5);
  write_file("zoomreel.par", SHALLOW_ENTRY + "my notes\r\n" + SHALLOW_ENTRY + DEEP_ENTRY + cut + SHALLOW_ENTRY +
                                 DEEP_ENTRY + SHALLOW_ENTRY + DEEP_ENTRY + "more notes\r\n");
  // A view of its own to save, from another file.
  write_file("other.par", DEEP_ENTRY.substr(0, 9) +
                              "         { ; diameter=1.25, maxiter=120\r\n"
                              "  reset type=mandel corners=-1/-2/0.375/-0.375 maxiter=120\r\n"
                              "  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n");
  const WindowListener listener{nullptr, hear_notice, nullptr};
  listen_to_program(&listener);
  const auto run_noting = [&](std::vector<std::string> words, std::vector<scripted::Step> steps) {
    notices.clear();
    EXPECT_EQ(run_session(std::move(words), std::move(steps)), 0);
    std::vector<std::string> messages;
    for (const FileNote& note : notices) messages.push_back(note.message);
    return messages;
  };
  EXPECT_EQ(
      run_noting({"zoomreel", "--open", "other.par"}, {{.keys = {'d'}}}),
      (std::vector<std::string>{"opened the 1st entry of other.par", "entry 1 saved as the 9th of zoomreel.par"}));
  EXPECT_EQ(run_noting({"zoomreel", "--open", "zoomreel.par", "9"}, {}),
            std::vector<std::string>{"opened the 9th entry of zoomreel.par"});
  EXPECT_EQ(view_state.center_x, -1.5);
  EXPECT_EQ(view_state.half_width, -0.5);
  EXPECT_EQ(view_state.max_iter, 120.0);
  // Without a number: the last, by the same count.
  EXPECT_EQ(
      run_noting({"zoomreel", "--open", "zoomreel.par"}, {{.keys = {'d'}}}),
      (std::vector<std::string>{"opened the 9th entry of zoomreel.par", "entry 1 saved as the 10th of zoomreel.par"}));
  // The old first entry is still the 1st.
  EXPECT_EQ(run_noting({"zoomreel", "--open", "zoomreel.par", "1"}, {}),
            std::vector<std::string>{"opened the 1st entry of zoomreel.par"});
  EXPECT_EQ(view_state.param_re, 0.25);
  listen_to_program(nullptr);
}

TEST(OpenEntry, PlacesAreEnglishOrdinals) {
  const std::pair<long, const char*> cases[] = {{1, "1st"},   {2, "2nd"},     {3, "3rd"},     {4, "4th"},
                                                {11, "11th"}, {12, "12th"},   {13, "13th"},   {21, "21st"},
                                                {22, "22nd"}, {101, "101st"}, {111, "111th"}, {1000, "1000th"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(ordinal(n), text);
}

}  // namespace
