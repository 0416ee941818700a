// The SDL backend's parts that need no window: the key codes the keyboard
// BIOS gives, the virtual mouse driver's units and its reset, how long a press
// is shown, the type-ahead buffer and the screenshot files. Expected key codes
// are those of the PC keyboard BIOS.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/keymap.h"
#include "platform/sdl/machine.h"
#include "platform/sdl/mouse_input.h"
#include "platform/sdl/screenshot.h"

namespace {

using keymap::WindowKey;

// One key press and what it must translate to: a keystroke, a window command or neither. A
// character of 0 marks an extended key, which is told apart by its scan code.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  std::uint16_t modifiers;
  int character;  // -1: no keystroke at the key press
  // Compared when character is 0; in the other rows the 0 is just a filler.
  int scan;
  WindowKey window_key;
};

// The scancode is the key's place and the keycode its meaning on the layout, and the rows show
// when that matters: on a German layout the key in the Y place means z, and Ctrl with it gives 26,
// z's number in the alphabet. Rows with -1 and no window command are keys whose characters are
// expected as typed text instead, so a keystroke here as well would enter them twice.
const KeyCase KEY_CASES[] = {
    {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, 27, 0, WindowKey::NONE},
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, 13, 0, WindowKey::NONE},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, 13, 0, WindowKey::NONE},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, 8, 0, WindowKey::NONE},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, 0, 9, 0, WindowKey::NONE},
    {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 0, 0x0F, WindowKey::NONE},
    {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 1, 0, WindowKey::NONE},
    {"Ctrl+Z on a German layout (the Y key)", SDL_SCANCODE_Y, SDLK_z, KMOD_RCTRL, 26, 0, WindowKey::NONE},
    {"Alt+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, 0, 0x10, WindowKey::NONE},
    {"Alt+M", SDL_SCANCODE_M, SDLK_m, KMOD_LALT, 0, 0x32, WindowKey::NONE},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, 0, -1, 0, WindowKey::HELP},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, 0, 0x44, WindowKey::NONE},
    {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, 0, 0x54, WindowKey::NONE},
    {"Ctrl+F2", SDL_SCANCODE_F2, SDLK_F2, KMOD_LCTRL, 0, 0x5F, WindowKey::NONE},
    {"Alt+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LALT, 0, 0x68, WindowKey::NONE},
    {"Up", SDL_SCANCODE_UP, SDLK_UP, 0, 0, 0x48, WindowKey::NONE},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, 0, 0x73, WindowKey::NONE},
    {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, 0, 0, 0x53, WindowKey::NONE},
    {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, 0, 0, 0x48, WindowKey::NONE},
    {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, -1, 0, WindowKey::NONE},
    {"plain letter", SDL_SCANCODE_D, SDLK_d, 0, -1, 0, WindowKey::NONE},
    {"Shift+letter", SDL_SCANCODE_D, SDLK_d, KMOD_LSHIFT, -1, 0, WindowKey::NONE},
    {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, 0, -1, 0, WindowKey::NONE},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, 0, -1, 0, WindowKey::TOGGLE_FULLSCREEN},
    {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, -1, 0, WindowKey::TOGGLE_FULLSCREEN},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, 0, -1, 0, WindowKey::SCREENSHOT},
    {"Ctrl+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LCTRL, -1, 0, WindowKey::SCREENSHOT},
    {"Shift+F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_RSHIFT, -1, 0, WindowKey::SCREENSHOT_SCALED},
    {"Ctrl+F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_RCTRL, -1, 0, WindowKey::RELEASE_MOUSE},
};

TEST(SdlKeyboard, KeyPressesGiveTheBiosCodes) {
  for (const KeyCase& c : KEY_CASES) {
    SCOPED_TRACE(c.name);
    const keymap::KeyDown down = keymap::translate_key_down(c.scancode, c.keycode, c.modifiers);
    EXPECT_EQ(down.window_key, c.window_key);
    // This has to be settled before the keystroke is looked into, since the optional is empty for
    // these rows.
    if (c.character < 0) {
      EXPECT_FALSE(down.keystroke.has_value());
    } else {
      // An assertion rather than an expectation, because the next lines dereference the optional.
      // A failure ends the whole test, so later rows of the table are then not tried.
      ASSERT_TRUE(down.keystroke.has_value());
      EXPECT_EQ(down.keystroke->character, c.character);
      if (c.character == 0) {
        EXPECT_EQ(down.keystroke->scan, c.scan);
      }
    }
  }
}

TEST(SdlKeyboard, TypedTextGivesConsoleCodes) {
  // The text is UTF-8 and the result has one code for a character, not for a byte: the four bytes
  // of u umlaut and sharp s give two codes. In the last case the literal is split in two because
  // "\x80a" would be read as a single hex escape.
  struct {
    const char* text;
    std::vector<std::uint8_t> codes;
  } cases[] = {
      {"+", {43}},
      {"dD", {100, 68}},
      {" ", {32}},
      {"\xC3\xA9", {0x82}},               // e acute in code page 437
      {"\xC3\xBC\xC3\x9F", {0x81, 0xE1}},  // u umlaut, sharp s
      {"\xE2\x82\xAC", {}},                // the euro sign has no code there
      {"\x80" "a", {97}},                  // a stray continuation byte is skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(keymap::translate_text(c.text), c.codes);
  }
  // Shift and Caps Lock just choose which character is typed, so the text still counts. Ctrl and
  // right Alt make the press a key combination, which the key table covers, and its text must not
  // be taken too.
  EXPECT_TRUE(keymap::text_is_for_keys(KMOD_LSHIFT | KMOD_CAPS));
  EXPECT_TRUE(keymap::text_is_for_keys(KMOD_MODE));  // AltGr types its characters
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_LCTRL));
  EXPECT_FALSE(keymap::text_is_for_keys(KMOD_RALT));
}

TEST(SdlKeyboard, ShiftFlagByte) {
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RSHIFT, false), 0x01);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LSHIFT, false), 0x02);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_LCTRL | KMOD_LALT, false), 0x0C);
  // Right Ctrl and AltGr set the same bits, 0x04 and 0x08, as the left keys above; for Shift the
  // two sides have bits of their own.
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_RCTRL | KMOD_MODE, false), 0x0C);
  // Scroll, Num and Caps Lock are 0x10, 0x20 and 0x40 in the BIOS byte, which leaves 0x80, the
  // Insert state, to the second argument.
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_SCROLL | KMOD_NUM | KMOD_CAPS, true), 0xF0);
  EXPECT_EQ(keymap::shift_flag_byte(KMOD_NONE, false), 0x00);
}

// The machine functions and the platform functions work on one shared state, so it is reset before
// each test. The tests count on what the reset gives: an empty type-ahead buffer and the pointer
// at column 160, row 100.
class SdlMachine : public ::testing::Test {
 protected:
  void SetUp() override { machine::reset_for_test(); }
};

TEST_F(SdlMachine, TypeAheadHoldsFifteenKeysAndGivesExtendedKeysAsTwoCodes) {
  EXPECT_FALSE(platform::key_waiting());
  EXPECT_TRUE(machine::push_keystroke({0, 0x3B}));  // F1
  // Starts at 1 because F1 has taken the first place. An extended key fills one place although it
  // is read as two codes, so fifteen keys give sixteen reads.
  for (int i = 1; i < machine::TYPE_AHEAD_KEYS; ++i) EXPECT_TRUE(machine::push_keystroke({'a', 0}));
  EXPECT_FALSE(machine::push_keystroke({'z', 0}));  // no room: dropped
  EXPECT_TRUE(platform::key_waiting());
  EXPECT_EQ(platform::read_key(), 0);
  EXPECT_TRUE(platform::key_waiting());  // the scan code is still to come
  EXPECT_EQ(platform::read_key(), 0x3B);
  // Fourteen reads of 'a' and then nothing: the refused 'z' neither replaced an older key nor was
  // kept for later.
  for (int i = 1; i < machine::TYPE_AHEAD_KEYS; ++i) EXPECT_EQ(platform::read_key(), 'a');
  EXPECT_FALSE(platform::key_waiting());
}

TEST_F(SdlMachine, MotionFollowsTheShownPicture) {
  // A 960 x 720 picture: a column is 3 pixels wide; a row unit is 720 / 160 = 4.5 pixels.
  machine::mouse_motion(3.0, 9.0, 960.0, 720.0);
  auto reading = platform::mouse_read();
  // From the middle, 3.0 / 3 = 1 column right of 160 and 9.0 / 4.5 = 2 rows below 100.
  EXPECT_EQ(reading.column, 161);
  EXPECT_EQ(reading.row, 102);
  // Motion short of a unit is kept for the next.
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);
  // Half a column to the left is not yet a step, so the reading stays at 161; the second half
  // completes it and gives 160.
  EXPECT_EQ(platform::mouse_read().column, 161);
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);
  EXPECT_EQ(platform::mouse_read().column, 160);
  // Clamped to the driver's range; motion back moves at once.
  machine::mouse_motion(100000.0, -100000.0, 960.0, 720.0);
  reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 319);
  EXPECT_EQ(reading.row, 0);
  machine::mouse_motion(-3.0, 4.5, 960.0, 720.0);
  reading = platform::mouse_read();
  // One column and one row back from the edges. Had the overshoot of some 33000 columns been
  // remembered, this small motion would vanish in it and the reading would stay at 319 and 0.
  EXPECT_EQ(reading.column, 318);
  EXPECT_EQ(reading.row, 1);
}

TEST_F(SdlMachine, SetPositionAndButtons) {
  platform::mouse_set_position(160, 100);
  auto reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 160);
  EXPECT_EQ(reading.row, 100);
  // Both values are out of range, at opposite ends, and each is clamped on its own: 400 to 319 and
  // -5 to 0.
  platform::mouse_set_position(400, -5);
  reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 319);
  EXPECT_EQ(reading.row, 0);
  machine::mouse_buttons(4);  // the middle button alone
  EXPECT_EQ(platform::mouse_read().buttons, 4);
}

TEST_F(SdlMachine, ResetPutsThePointerInTheMiddleAndDropsTheFraction) {
  platform::mouse_set_position(10, 20);
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);  // half a column, kept
  EXPECT_EQ(platform::mouse_reset(), -1);
  auto reading = platform::mouse_read();
  EXPECT_EQ(reading.column, 160);
  EXPECT_EQ(reading.row, 100);
  machine::mouse_motion(-1.5, 0.0, 960.0, 720.0);  // again half a column: nothing left over to add to
  // Had the reset kept the first half column, the two halves would add up to a whole one and the
  // reading would be 159.
  EXPECT_EQ(platform::mouse_read().column, 160);
}

// A press is shown for at least 40 ms, however soon the button comes up.
TEST_F(SdlMachine, ShortPressesAreHeldLongEnoughToBeSeen) {
  using std::chrono::milliseconds;
  // Times are handed in rather than read from a clock, so the test needs no waiting and can probe
  // the exact millisecond. The later time, an hour on, is the limit passed to next_release, which
  // gives it back when no release is pending.
  const mouse_input::Clock::time_point t0{};
  const mouse_input::Clock::time_point far = t0 + std::chrono::hours(1);
  mouse_input::Mouse mouse;
  mouse.captured = true;

  mouse_input::button(mouse, SDL_BUTTON_LEFT, true, t0);
  mouse_input::button(mouse, SDL_BUTTON_LEFT, false, t0);  // a tap
  // The button is already up, but the word still shows it: the release is put off until the press
  // has lasted 40 ms.
  EXPECT_EQ(machine::mouse_button_word(), 1);
  EXPECT_EQ(mouse_input::next_release(mouse, far), t0 + milliseconds(40));
  // At 39 ms the release is not yet due; at exactly 40 ms it is, so the bound is inclusive.
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(39));
  EXPECT_EQ(machine::mouse_button_word(), 1);
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(40));
  EXPECT_EQ(machine::mouse_button_word(), 0);
  EXPECT_EQ(mouse_input::next_release(mouse, far), far);

  // A press longer than that ends with its release; the other buttons keep their own times.
  mouse_input::button(mouse, SDL_BUTTON_RIGHT, true, t0);
  mouse_input::button(mouse, SDL_BUTTON_MIDDLE, true, t0 + milliseconds(30));
  mouse_input::button(mouse, SDL_BUTTON_RIGHT, false, t0 + milliseconds(50));
  // The right button was down for 50 ms, past the minimum, so its release took effect at once
  // without apply_due_releases. What is left is the middle button's bit, 4.
  EXPECT_EQ(machine::mouse_button_word(), 4);
  mouse_input::button(mouse, SDL_BUTTON_MIDDLE, false, t0 + milliseconds(50));
  EXPECT_EQ(machine::mouse_button_word(), 4);
  // The middle button went down at 30 ms and came up after just 20 ms, so it is shown until 30 +
  // 40 = 70 ms, counted from its press and not from its release.
  EXPECT_EQ(mouse_input::next_release(mouse, far), t0 + milliseconds(70));
  mouse_input::apply_due_releases(mouse, t0 + milliseconds(70));
  EXPECT_EQ(machine::mouse_button_word(), 0);
}

TEST_F(SdlMachine, ShownIntensities) {
  // The values agree with (six * 255 + 31) / 63 in whole numbers: 1 gives 286 / 63 = 4 and 32
  // gives 8191 / 63 = 130. Simply multiplying by 4 would stop at 252 and leave white short of 255.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (auto [six, eight] : cases) EXPECT_EQ(machine::shown_intensity(static_cast<std::uint8_t>(six)), eight) << six;
}

// --- screenshots ---------------------------------------------------------------

struct Png {
  // Left empty when the picture is not of the frame's size, so a comparison with a full frame then
  // fails.
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> rgb;
  // The defaults match no real picture, so a file that could not be read fails the checks on size
  // and type.
  int width = 0, height = 0, colour_type = -1, bit_depth = 0;
};

// Reads an open PNG file; libpng's errors come back by a long jump, so
// nothing here owns a resource that must be released on the way out.
bool read_png_from(std::FILE* file, Png& result) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Returns 0 when first called, and non-zero when a later libpng call fails and jumps back here.
  // It has to come before the reading calls, which would otherwise have no valid place to jump to.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  result.width = static_cast<int>(png_get_image_width(png, info));
  result.height = static_cast<int>(png_get_image_height(png, info));
  result.colour_type = png_get_color_type(png, info);
  result.bit_depth = png_get_bit_depth(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i) result.rgb.insert(result.rgb.end(), {colours[i].red, colours[i].green, colours[i].blue});
  // The buffer and the row table are sized for one frame, so a picture of another size must not be
  // read into them.
  if (result.width == FRAME_WIDTH && result.height == FRAME_HEIGHT) {
    result.pixels.assign(FRAME_SIZE, 0);
    png_bytep rows[FRAME_HEIGHT];
    // The rows point into one block, one after the other, which leaves the pixels in the same
    // order as the frame's own.
    for (int y = 0; y < FRAME_HEIGHT; ++y) rows[y] = result.pixels.data() + y * FRAME_WIDTH;
    png_read_image(png, rows);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Opens and closes the file around read_png_from, so that a long jump in there cannot skip the
// close. After a failure the half-filled result is replaced by an empty one.
Png read_png(const std::string& path) {
  Png result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return result;
  if (!read_png_from(file, result)) result = Png{};
  std::fclose(file);
  return result;
}

// Gives each test a new directory of its own, since the file names depend on which numbers are
// already taken there.
class SdlScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it has chosen.
    char name[] = "/tmp/zoomreel_shot_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    directory = name;
  }
  void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }
  std::string directory;
};

TEST_F(SdlScreenshot, WritesIndexedPngsUnderTheFirstFreeName) {
  screenshot::Pixels pixels{};
  // Since 7 is odd, all 256 indices occur. A row starts 320 * 7 = 2240, or 192 modulo 256, further
  // on than the one above, so swapped neighbouring rows would be noticed.
  for (long i = 0; i < FRAME_SIZE; ++i) pixels[i] = static_cast<std::uint8_t>((i * 7) % 256);
  machine::ShownPalette palette{};
  // Runs from 255 down to 0 three times. The first entry is 255, 254, 253: its components differ,
  // so a mix-up of red, green and blue would show.
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(255 - i % 256);

  const auto first = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(first.written) << first.error;
  EXPECT_EQ(first.path, directory + "/zoomreel_000.png");
  // A name already taken is skipped, never overwritten.
  std::FILE* taken = std::fopen((directory + "/zoomreel_001.png").c_str(), "w");
  std::fputs("mine", taken);
  std::fclose(taken);
  const auto third = screenshot::write_screenshot(directory, pixels, palette);
  ASSERT_TRUE(third.written) << third.error;
  EXPECT_EQ(third.path, directory + "/zoomreel_002.png");
  struct stat info {};
  ASSERT_EQ(stat((directory + "/zoomreel_001.png").c_str(), &info), 0);
  // The four bytes of "mine": the file that held the name was not written over.
  EXPECT_EQ(info.st_size, 4);

  const Png png = read_png(first.path);
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.bit_depth, 8);
  EXPECT_EQ(png.rgb, std::vector<std::uint8_t>(palette.begin(), palette.end()));
  EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(pixels.begin(), pixels.end()));
}

TEST_F(SdlScreenshot, AMissingDirectoryIsReported) {
  const auto result =
      screenshot::write_screenshot(directory + "/gone", screenshot::Pixels{}, machine::ShownPalette{});
  EXPECT_FALSE(result.written);
  // The path is filled in although nothing was written, and it is the first name tried: a missing
  // directory is not mistaken for a taken name, which would move on to the next number.
  EXPECT_EQ(result.path, directory + "/gone/zoomreel_000.png");
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
