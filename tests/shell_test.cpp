#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/palette.h"
#include "device/window_notes.h"
#include "run_program.h"
#include "temp_dir.h"

namespace {

using scripted::Call;
using scripted::CallKind;
using testing::ExitedWithCode;

const char* const USAGE = "Usage: zoomreel [xmax xmin ymax ymin maxiter]\n";

// Runs the program with a fresh machine and returns what it printed.
std::string printed_by(std::vector<std::string> words, int& status) {
  prepare_session({});
  testing::internal::CaptureStdout();
  status = run_program(std::move(words));
  return testing::internal::GetCapturedStdout();
}

void expect_no_device_touched() {
  const auto& m = scripted::machine();
  EXPECT_TRUE(m.calls.empty());
  EXPECT_TRUE(m.modes_set.empty());
  EXPECT_EQ(m.mouse_resets, 0);
  EXPECT_EQ(m.mouse_reads, 0);
  EXPECT_EQ(m.key_polls, 0);
  EXPECT_EQ(view_state.screen, nullptr);
}

TEST(Usage, AnyCountButNoneOrFiveNumbers) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"zoomreel", "1"},
      {"zoomreel", "1", "2"},
      {"zoomreel", "1", "2", "3"},
      {"zoomreel", "1", "2", "3", "4"},
      {"zoomreel", "1", "2", "3", "4", "5", "6"},
      {"zoomreel", "1", "2", "3", "4", "5", "6", "7"},
  };
  for (const auto& words : command_lines) {
    int status = -1;
    EXPECT_EQ(printed_by(words, status), USAGE) << words.size();
    EXPECT_EQ(status, 0);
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
  EXPECT_EQ(help.rfind(std::string(USAGE) + "\n", 0), 0u) << help;
  for (const char* entry : {"left button", "Shift + move", "iteration limit", "zoomreel.par", "Escape", "F1",
                            "Shift+F12"}) {
    EXPECT_NE(help.find(entry), std::string::npos) << entry;
  }
  for (const char* word : {"-help", "--HELP", "-h", "--help=1"}) {
    EXPECT_EQ(printed_by({"zoomreel", word}, status), USAGE) << word;
    EXPECT_EQ(status, 0);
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

TEST(Usage, ArgumentThatHoldsNoDecimalNumber) {
  const char* const unreadable[] = {"", " ", "abc", "inf", "-inf", "infinity", "nan", "NAN",
                                    "0x10", "-0X1p3", ".", "-", "+", "e5", ".e1", "--1"};
  for (const char* word : unreadable) {
    for (int position = 1; position <= 5; ++position) {
      std::vector<std::string> words = {"zoomreel", "3", "-3", "2.25", "-2.25", "50"};
      words[position] = word;
      int status = -1;
      EXPECT_EQ(printed_by(words, status), USAGE) << "'" << word << "' as argument " << position;
      EXPECT_EQ(status, 0);
      expect_no_device_touched();
    }
  }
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
  EXPECT_EQ(scripted::machine().calls, expected);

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
  const auto& palettes = scripted::machine().palettes_loaded;
  ASSERT_EQ(palettes.size(), 1u);
  EXPECT_EQ(palettes[0][3], 30);
  EXPECT_EQ(palettes[0][4], 40);
  EXPECT_EQ(palettes[0][5], 20);
  EXPECT_EQ(palettes[0][68 * 3 + 1], 57);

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
  EXPECT_EQ(v.center_x, 0.0);         // (-1.5 + 1.5) / 2
  EXPECT_EQ(v.half_width, -1.5);      // (-1.5 - 1.5) / 2
  EXPECT_EQ(v.center_y, -1.5);        // (-5 + 2) / 2
  EXPECT_EQ(v.half_height, -3.5);     // (-5 - 2) / 2
  EXPECT_EQ(v.max_iter, 70000.7);     // stored as given; the renderer counts 4464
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
  EXPECT_EQ(scripted::machine().modes_set, (std::vector<std::uint8_t>{0x13, 0x03}));
  // The export changes nothing on the screen and asks for no render.
  EXPECT_EQ(scripted::machine().retraces, 1);
}

// A window that listens hears the view of each picture as it is shown.
std::vector<ViewNote> views_told;
void hear_view(const ViewNote& view) { views_told.push_back(view); }

TEST(Session, EachPictureShownIsToldWithItsView) {
  const WindowListener listener{hear_view, nullptr};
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

}  // namespace
