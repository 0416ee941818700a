// The viewport: the rectangle of the frame in which the picture is drawn.
#pragma once

// Sets the viewport fields from a requested width (greater than 5, less than
// 321): height in the screen's 320 : 200 proportion, all four even, centred to
// within two pixels. Clears every pixel outside it and requests a redraw.
void set_viewport_size(double width);
