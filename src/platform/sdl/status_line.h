// The window's title: what the view is (its centre, its width, the iteration
// limit the renderer gets, the perturbation, the refinement, the viewport),
// followed by what was last saved, or why it was not, and a hint at the help.
// Pure functions of the values, so that they can be checked without a window.
#pragma once

#include <optional>
#include <string>

#include "device/window_notes.h"

namespace status_line {

// A real as printf's "%.*g" writes it, with a true minus sign and the
// exponent without its plus sign and leading zeros: "−0.743644", "3.2e-9".
std::string format_real(double value, int digits);

// True when the step from one pixel to the next falls below the spacing of
// the renderer's coordinates (the extended format) somewhere in the view:
// neighbouring pixels can no longer differ.
bool at_precision_limit(const ViewNote& view);

// "−0.743644 +0.131826i · width 3.2e-9 · limit 12000 · viewport 160", the
// centre to a hundredth of the width (at least 6 digits), the perturbation
// when it is not zero, "refine off" when refinement is off, and "at the
// precision limit" when the view is there.
std::string view_text(const ViewNote& view);

// "ZoomReel — <view> · <message> · F1: help"; each part only when there is
// one; "ZoomReel" before the first picture.
std::string window_title(const std::optional<ViewNote>& view, const std::string& message, bool hint);

}  // namespace status_line
