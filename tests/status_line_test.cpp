// The status line: what the window's title says of the view, the notes of
// the precision limit, the messages and the screen's notices, each for its time.
#include <gtest/gtest.h>

#include <string>

#include "arith/extended.h"
#include "platform/machine/status_line.h"

namespace {

ViewNote start_view() { return ViewNote{0.0, 0.0, -3.0, -2.25, 0.0, 0.0, 50, true, 160, 100}; }

TEST(StatusLine, TheTitleSaysWhatTheViewIs) {
  ViewNote deep{-0.743644, 0.131826, 1.6e-9, 1.2e-9, 0.0, 0.0, 12000, true, 160, 100};
  ViewNote steered = start_view();
  steered.param_re = 0.25;
  steered.param_im = -0.5;
  steered.refine_enabled = false;
  steered.viewport_width = 320;
  ViewNote wandered = start_view();  // back where it started, but for the rounding of the moves
  wandered.center_x = -7.46622e-16;
  struct {
    const char* name;
    ViewNote view;
    const char* title;
  } cases[] = {
      {"start", start_view(), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160"},
      {"deep", deep, "ZoomReel: -0.743644 +0.131826i | width 3.2e-9 | limit 12000 | viewport 160"},
      {"steered", steered,
       "ZoomReel: 0 +0i | width 6 | limit 50 | perturbation 0.25 -0.5i | refine off | viewport 320"},
      {"wandered", wandered, "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line::window_title(c.view, "", false), c.title) << c.name;
  EXPECT_EQ(status_line::window_title(std::nullopt, "", false), "ZoomReel");
  EXPECT_EQ(status_line::window_title(std::nullopt, "saved zoomreel_000.png", true),
            "ZoomReel: saved zoomreel_000.png | F1: help");
}

// Near 1 the extended format's numbers lie 2^-63 (about 1.08e-19) apart.
TEST(StatusLine, ThePrecisionLimitIsWhereAPixelIsNarrowerThanTheNumbersApart) {
  struct {
    double centre, half_extent;
    bool at_limit;
  } cases[] = {
      {1.0, 1e-17, false},   // a pixel 1.25e-19 wide
      {1.0, 5e-18, true},    // 6.25e-20
      {0.0, 1e-300, false},  // tiny numbers lie tiny distances apart
  };
  for (const auto& c : cases) {
    ViewNote across = start_view();
    across.center_x = c.centre;
    across.half_width = c.half_extent;
    EXPECT_EQ(status_line::pixels_merge(across), c.at_limit) << c.centre << " " << c.half_extent;
    ViewNote down = start_view();  // 100 rows: the same pixel at 0.625 of the half extent
    down.center_y = c.centre;
    down.half_height = c.half_extent * 0.625;
    EXPECT_EQ(status_line::pixels_merge(down), c.at_limit) << c.centre << " " << c.half_extent;
  }
  ViewNote deep = start_view();
  deep.center_x = 1.0;
  deep.half_width = 5e-18;
  EXPECT_NE(status_line::view_text(deep).find("at the precision limit"), std::string::npos);
}

// Zooming in from the whole set, the note comes at the first step where a
// pan of one column or row, or a count of steering, leaves its field as it
// was, and not a step before. The steps are worked out apart from the
// program, in tests/model/extended_model.py (print_stalls; the suite checks
// this table against it).
TEST(StatusLine, ThePrecisionNoteComesWhereAPanNoLongerMovesTheCentre) {
  const struct {
    const char* name;
    double centre_x, centre_y, param_re, param_im;
    int viewport_width, viewport_height;
    int steps;
  } STALL_CASES[] = {
      {"near -0.74, viewport 160", -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 160, 100, 325},
      {"near -0.74, viewport 320", -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 320, 200, 318},
      {"on the real axis", -1.5, 0.0, 0.0, 0.0, 40, 24, 331},
      {"on the imaginary axis", 0.0, 0.75, 0.0, 0.0, 160, 100, 326},
      {"the steering first", 0.0, 0.0, 0.25, 0.0, 160, 100, 331},
      {"the steering down", 0.0, 0.0, 0.0, -0.5, 160, 100, 328},
  };
  for (const auto& c : STALL_CASES) {
    ViewNote view{c.centre_x,       c.centre_y,       -3.0, -2.25, c.param_re, c.param_im, 50, true,
                  c.viewport_width, c.viewport_height};
    int steps = 0;
    for (; steps < 2000 && !status_line::at_precision_limit(view); ++steps) {
      view.half_width = to_double(Extended{view.half_width} * 0.9);  // a zoom in
      view.half_height = to_double(Extended{view.half_height} * 0.9);
    }
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_TRUE(status_line::moves_stall(view)) << c.name;
    EXPECT_FALSE(status_line::pixels_merge(view)) << c.name;  // long before the pixels merge
    EXPECT_NE(status_line::view_text(view).find("at the precision limit"), std::string::npos) << c.name;
  }
  // The view of the trip: width 4.6e-17 near -0.74 is far past it.
  const ViewNote trip{-0.7436438870371587, 0.131825904205312, -2.3e-17, -1.725e-17, 0.0, 0.0, 12000, true, 160, 100};
  EXPECT_TRUE(status_line::at_precision_limit(trip));
}

TEST(StatusLine, MessagesStayTheirTime) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  status_line::TitleState state;
  status_line::show_hint(state, t0);
  status_line::view_shown(state, start_view(), t0);
  EXPECT_NE(status_line::title(state).find("F1: help"), std::string::npos);
  EXPECT_TRUE(status_line::expire(state, t0 + seconds(10)));
  EXPECT_EQ(status_line::title(state).find("F1: help"), std::string::npos);

  // A save is told for a few seconds, pictures or not.
  status_line::message(state, FileNote{true, "entry 1 saved to zoomreel.par"}, t0);
  EXPECT_EQ(status_line::next_expiry(state, t0 + seconds(100)), t0 + status_line::MESSAGE_TIME);
  status_line::view_shown(state, start_view(), t0 + seconds(1));
  EXPECT_NE(status_line::title(state).find("entry 1 saved"), std::string::npos);
  EXPECT_TRUE(status_line::expire(state, t0 + status_line::MESSAGE_TIME));
  EXPECT_EQ(status_line::title(state).find("entry 1 saved"), std::string::npos);

  // A failure stays until the first picture after those seconds.
  status_line::message(state, FileNote{false, "cannot append to zoomreel.par: Read-only file system"}, t0);
  EXPECT_EQ(status_line::next_expiry(state, t0 + seconds(100)), t0 + seconds(100));
  status_line::view_shown(state, start_view(), t0 + seconds(1));
  EXPECT_FALSE(status_line::expire(state, t0 + seconds(60)));
  EXPECT_NE(status_line::title(state).find("cannot append to zoomreel.par"), std::string::npos);
  status_line::view_shown(state, start_view(), t0 + seconds(61));
  EXPECT_EQ(status_line::title(state), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160");
}

// The notice over the picture in full screen: a success as long as the
// title tells it, a failure a little longer, and then it goes even when no
// picture follows.
TEST(StatusLine, TheScreensNoticeGoesAfterAFewSeconds) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  status_line::TitleState state;
  EXPECT_EQ(status_line::screen_notice(state, t0), "");
  status_line::message(state, FileNote{true, "entry 1 saved as the 9th of zoomreel.par"}, t0);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(3)), "entry 1 saved as the 9th of zoomreel.par");
  EXPECT_EQ(status_line::next_notice_change(state, t0, t0 + seconds(100)), t0 + status_line::NOTICE_TIME);
  EXPECT_EQ(status_line::screen_notice(state, t0 + status_line::NOTICE_TIME), "");
  EXPECT_EQ(status_line::next_notice_change(state, t0 + seconds(5), t0 + seconds(100)), t0 + seconds(100));

  status_line::message(state, FileNote{false, "cannot append to zoomreel.par: Read-only file system"}, t0);
  EXPECT_NE(status_line::screen_notice(state, t0 + status_line::NOTICE_TIME), "");
  EXPECT_EQ(status_line::screen_notice(state, t0 + status_line::FAILURE_NOTICE_TIME), "");
  // The title keeps the failure until the next picture; the screen does not.
  EXPECT_NE(status_line::title(state).find("cannot append"), std::string::npos);
}

// A save's wait stands on the title and over the picture, pictures or not,
// until the save's outcome takes its place.
TEST(StatusLine, ASavesWaitStandsUntilItsOutcome) {
  using std::chrono::seconds;
  const status_line::Clock::time_point t0 = status_line::Clock::now();
  const std::string waiting = "waiting for zoomreel.par (held by another program), Escape gives up";
  status_line::TitleState state;
  status_line::view_shown(state, start_view(), t0);
  status_line::message(state, FileNote{false, waiting, true}, t0);
  status_line::view_shown(state, start_view(), t0 + seconds(600));
  EXPECT_FALSE(status_line::expire(state, t0 + seconds(600)));
  EXPECT_EQ(status_line::title(state), "ZoomReel: 0 +0i | width 6 | limit 50 | viewport 160 | " + waiting);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(600)), waiting);
  status_line::message(state, FileNote{true, "entry 1 saved as the 1st of zoomreel.par"}, t0 + seconds(601));
  EXPECT_EQ(status_line::title(state).find("waiting"), std::string::npos);
  EXPECT_EQ(status_line::screen_notice(state, t0 + seconds(601)), "entry 1 saved as the 1st of zoomreel.par");
}

// The view's text over the help, in lines no wider than its table, broken
// between the parts only.
TEST(StatusLine, ViewLinesBreakBetweenParts) {
  ViewNote deep = start_view();
  deep.center_x = -0.74364388703715876;
  deep.center_y = 0.13182590420531201;
  deep.half_width = -2.3e-17;
  deep.half_height = -1.725e-17;
  deep.param_re = 0.001;
  deep.refine_enabled = false;
  const std::string text = status_line::view_text(deep);
  const std::string lines = status_line::view_lines(deep, 40);
  std::string joined = lines;
  for (std::size_t at; (at = joined.find('\n')) != std::string::npos;) joined.replace(at, 1, " | ");
  EXPECT_EQ(joined, text);
  for (std::size_t at = 0, end; at < lines.size(); at = end + 1) {
    end = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, end - at);
    if (line.find(" | ") != std::string::npos) {  // a part longer than a line may stand alone
      EXPECT_LE(line.size(), 40u) << lines;
    }
    EXPECT_NE(lines.substr(at, 3), " | ") << lines;
  }
  EXPECT_EQ(status_line::view_lines(start_view(), 74), status_line::view_text(start_view()));
}

}  // namespace
