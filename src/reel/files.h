// Whole-file writes for the renderer's outputs, and the
// path arithmetic that names them.
#pragma once

#include <string>
#include <string_view>

#include "export/parameter_file.h"

// Writes data to path through a temporary file beside it that is renamed
// over it, so a reader never sees half a file and an interrupted run leaves
// either the old file or the new one.
FileResult replace_file(const std::string& path, std::string_view data);

// Writes data to path only if no file of that name exists yet.
FileResult create_new_file(const std::string& path, std::string_view data);

bool file_exists(const std::string& path);

// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

// name inside dir; a dir of "." (or none) leaves the name as it is.
std::string join_path(const std::string& dir, const std::string& name);
