// The program itself: start-up, the interactive loop, the end in text mode.
// The platform backend's process entry runs it on the program's own thread.
#pragma once

// Returns the exit status: 0 after Escape and after the usage message for a
// command line of neither none nor five words (one line on standard error
// names its first word that is no number, or tells the count); 1 when the text
// of --help or --version could not be written; 2 when one of five words holds
// no number (the usage message too) or "--open FILE [N]" names no entry that
// can be read. Each refusal gives its one line on standard error before any
// device is touched. An arithmetic fault ends the process from wherever it
// happens, with status 1.
int zoomreel_main(int argc, char** argv);
