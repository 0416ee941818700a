// Putting the shares of a still's rows together into the whole still,
// row by row, without holding it.
#pragma once

#include <string>
#include <vector>

// Writes the rows of the strips, in the order given, as one PNG to out
// (through a file beside it, renamed once whole; an existing out is kept
// unless replace). The strips must be those --rows writes, each labelled
// with its rows (strip_label.h): together, in the order given, every row of
// one still once, top first. Returns the failure's message, which names the
// strip at fault, or empty.
std::string join_strips(const std::vector<std::string>& strips, const std::string& out, bool replace);
