/*
 * Writes messages to stderr, one line each, after the program's name.
 */
#include "reel/run_report.h"

#include <cstdio>

#include "formats/printable.h"

void report(const std::string& message) { std::fprintf(stderr, "%s: %s\n", REEL_PROGRAM, printable(message).c_str()); }
