// The explorer's view as a test gives it: where it looks, and its iteration
// limit as the explorer holds it, a real.
#pragma once

#include "arith/extended.h"
#include "formats/reel_view.h"
#include "formats/view.h"
#include "view/view_state.h"

// Made as `{{cx, cy, hw, hh, re, im}, max_iter}`: a flat list of seven numbers
// does not compile, so that none is taken for another.
struct ExplorerView : View {
  ExplorerView() = default;
  ExplorerView(const View& view, double max_iter) : View(view), max_iter(max_iter) {}

  double max_iter;
};

// Puts the view and its limit into view_state; the viewport, the request,
// the flags and the screen stay as they are.
inline void set_view_state(const ExplorerView& v) {
  static_cast<View&>(view_state) = v;
  view_state.max_iter = v.max_iter;
}

// The same view as the keyframe renderer takes it, with the limit the
// explorer's renderer is given.
inline ReelView reel_view_of(const ExplorerView& v) {
  ReelView view{};
  static_cast<View&>(view) = v;
  view.limit = to_iteration_count(v.max_iter);
  return view;
}
