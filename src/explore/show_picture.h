// Handing a changed picture to the display: the window hears which view the
// picture shows, then the loop waits until the display has shown it, so that
// a held button zooms one step per refresh and a drag pans at the refresh
// rate with the motion gathered in between.
#pragma once

void show_picture();
