// The page's module built for one thread (page_wait.cpp).
#pragma once

// Gives the page's thread to the browser for a moment when the program has
// held it for about an animation frame: the worker pool's pause between the
// pieces of a render (set_batch_pause).
void page_pause();

// The page has run an animation frame (web_scan).
void page_frame_shown();
