// Records what set_viewport_size stores, so that checks of a whole session
// can compare the viewport fields with it at any moment. The test build links
// every call of set_viewport_size to the wrapper here (the linker's --wrap),
// which calls the real one and notes its result.
#include "scripted_platform.h"
#include "view/view_state.h"

extern "C" void __real__Z17set_viewport_sized(double width);

extern "C" void __wrap__Z17set_viewport_sized(double width) {
  __real__Z17set_viewport_sized(width);
  auto& stored = scripted::machine().viewport_stored;
  stored.left = view_state.view_left;
  stored.top = view_state.view_top;
  stored.width = view_state.view_width;
  stored.height = view_state.view_height;
  ++stored.times;
}
