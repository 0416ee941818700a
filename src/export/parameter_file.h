// Reading a parameter file back: the whole file, and one entry of it.
#pragma once

#include <optional>
#include <string>

#include "export/keyframe_reader.h"

struct FileResult {
  bool ok;
  std::string message;  // why it failed, for the user
};

// Reads the whole file into text.
FileResult read_whole_file(const std::string& path, std::string& text);

// Entry n of the file (from 1, counting every entry in file order, readable
// or not), the last one for n = 0. When there is no such entry, or it is not
// of the form the explorer writes, or the file cannot be read, the result is
// empty and error holds one line for the user that names the file.
std::optional<Keyframe> read_entry_of_file(const std::string& path, long n, std::string& error);
