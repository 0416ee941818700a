// Whole-file reads and writes for the renderer's inputs and outputs.
#pragma once

#include <string>
#include <string_view>

struct FileResult {
  bool ok;
  std::string message;  // why it failed, for the user
};

// Reads the whole file into text.
FileResult read_whole_file(const std::string& path, std::string& text);

// Writes data to path through a temporary file beside it that is renamed
// over it, so a reader never sees half a file and an interrupted run leaves
// either the old file or the new one.
FileResult replace_file(const std::string& path, std::string_view data);

// Writes data to path only if no file of that name exists yet.
FileResult create_new_file(const std::string& path, std::string_view data);

bool file_exists(const std::string& path);
