// How many threads the render workers take by default: the setting
// ZOOMREEL_THREADS, or one per core.
#pragma once

// The most threads a pool works with.
inline constexpr int MOST_THREADS = 256;

// The environment variable ZOOMREEL_THREADS when it holds a whole number
// from 1 to MOST_THREADS (more is MOST_THREADS), otherwise the machine's core
// count (at most MOST_THREADS); a setting that is not used as given is said in
// one line on standard error each time it is read. 1 in a build without
// threads.
int default_thread_count();
