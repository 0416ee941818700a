// Where a picture lies in the plane and which starting value its points
// iterate from: what the explorer's view record, the keyframe renderer's
// views and the window's status line all hold. The iteration limit is not
// here, because each of them keeps it in its own unit: the explorer as a
// real that the zoom and the keys multiply, an entry as a 16-bit count.
#pragma once

struct View {
  double center_x;  // the centre
  double center_y;
  double half_width;   // signed half extents: negative in the explorer's default
  double half_height;  // view, which shows the plane turned by half a turn
  double param_re;     // the perturbation of every point's starting value
  double param_im;
};
