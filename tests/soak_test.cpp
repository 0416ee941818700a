// A long session of seeded random input through the whole program: buttons
// held and released, motion small and large, modifiers, keys typed faster
// than the picture renders. Whatever the user does, the viewport fields are
// what set_viewport_size stored, the surround stays black and the parameter
// file holds only whole, well-formed entries numbered without gaps.
//
// The suite runs a short session; a long one is run by hand:
//   ZOOMREEL_SOAK_TURNS=1000000 build/zoomreel_tests --gtest_filter='Soak.*'
// (ZOOMREEL_SOAK_SEED chooses another random session.)
// Each step of the script makes one turn at least, so the steps asked for
// are a lower bound on the turns, which the test counts and prints.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "run_program.h"
#include "session_checks.h"
#include "temp_dir.h"

namespace {

#ifdef ZOOMREEL_SANITIZED
constexpr long DEFAULT_TURNS = 1000;
#else
constexpr long DEFAULT_TURNS = 5000;
#endif

long soak_turns() {
  const char* text = std::getenv("ZOOMREEL_SOAK_TURNS");
  return text != nullptr ? std::atol(text) : DEFAULT_TURNS;
}

// The key commands, weighted so that the limit and the view wander but come
// back ("r", "t"); codes that are no command, and the 0 of extended keys.
const std::string KEYS = "qQeewwWW++--sml rtzz0x\x01\xff\x80";

// One random user action. Only one modifier at a time, so that every turn
// puts the mouse home exactly once and the turns can be counted. A button is
// held for a few frames or polls at most: held "until the program is idle"
// it would be held for good: with a button down the loop does not idle
// while anything changes (a modifier held as well asks for a render in
// every turn).
scripted::Step random_step(std::mt19937_64& random, std::int16_t& buttons) {
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto between = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  scripted::Step step;
  if (chance(40)) {
    static const std::int16_t words[] = {0, 0, 0, 1, 2, 3, 3, 4};
    step.buttons = words[random() % 8];
    buttons = *step.buttons;
  }
  if (chance(60)) {
    const int reach = chance(10) ? 200 : 8;
    step.columns = between(-reach, reach);
    step.rows = between(-reach, reach);
  }
  if (chance(15)) {
    static const std::uint8_t flags[] = {0, 0, 0, 1, 2, 4, 8, 0x10, 0x40};
    step.shift = flags[random() % 9];
  }
  const int keys = chance(50) ? between(1, 3) : 0;
  for (int i = 0; i < keys; ++i) {
    // "d" now and then: a long session stays well below 32767 entries.
    const char key = chance(2) ? (chance(50) ? 'd' : 'D') : KEYS[random() % KEYS.size()];
    step.keys.push_back(static_cast<std::uint8_t>(key == '0' ? 0 : key));
  }
  if (chance(30) || buttons != 0) {
    step.frames = between(1, 4);
  } else if (chance(20)) {
    step.polls = between(1, 40);
  }
  return step;
}

// Parameter file of a session, checked at its end.
std::string check_file(int entries) { return session_checks::parameter_file(TempDir::read("zoomreel.par"), entries); }

TEST(Soak, RandomSessionKeepsEveryInvariant) {
  const long turns = soak_turns();
  const char* seed_text = std::getenv("ZOOMREEL_SOAK_SEED");
  const std::uint64_t seed = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : 20261222;
  std::mt19937_64 random(seed);
  TempDir dir;

  // A script long enough for the turns asked for: every step makes a turn at
  // least.
  std::vector<scripted::Step> script;
  script.reserve(static_cast<std::size_t>(turns));
  std::int16_t buttons = 0;
  for (long i = 0; i < turns; ++i) script.push_back(random_step(random, buttons));
  prepare_session(std::move(script));
  std::string problem;
  session_checks::watch(&problem, true);

  const auto start = std::chrono::steady_clock::now();
  const int status = run_program({"zoomreel"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Every turn puts the mouse home once (dispatch, pan or a single modifier),
  // besides once on entering the loop.
  const long made = scripted::count_of(scripted::CallKind::POSITION_SET) - 1;
  std::printf("soak: seed %llu, %ld steps, %ld turns, %d entries, %.1f s\n", static_cast<unsigned long long>(seed),
              turns, made, view_state.frame_count, seconds);
  EXPECT_EQ(status, 0);
  EXPECT_GE(made, turns);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(session_checks::viewport_fields(), "");
  EXPECT_EQ(session_checks::surround_black(), "");
  EXPECT_EQ(check_file(view_state.frame_count), "");
}

}  // namespace
