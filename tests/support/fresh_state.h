// A clean start for a test: a fresh scripted machine and an all-zero view
// state whose screen is that machine's display memory, as at program start.
#pragma once

#include "scripted_platform.h"
#include "view/view_state.h"

inline void start_fresh() {
  scripted::reset();
  view_state = ViewState{};
  view_state.screen = &scripted::machine().frame;
}
