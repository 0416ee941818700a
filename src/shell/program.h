// The program itself: start-up, the interactive loop, the end in text mode.
// The platform backend's process entry runs it on the program's own thread.
#pragma once

// Returns the exit status: 0 after the usage message and after Escape, 1 when
// the text of --help or --version could not be written, 2 when "--open FILE
// [N]" names no entry that can be read (either with one line on standard
// error, before any device is touched). An arithmetic fault ends the process
// from wherever it happens, with status 1.
int zoomreel_main(int argc, char** argv);
