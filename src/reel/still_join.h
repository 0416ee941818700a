// Putting the shares of a still's rows together into the whole still,
// row by row, without holding it.
#pragma once

#include <string>
#include <vector>

// Writes the rows of the strips, in the order given, as one PNG to out
// (through a file beside it, renamed once whole; an existing out is kept
// unless replace). The strips must be of one width and one kind (indexed in
// one palette, or RGB), as --rows writes them. Returns the failure's
// message, or empty.
std::string join_strips(const std::vector<std::string>& strips, const std::string& out, bool replace);
