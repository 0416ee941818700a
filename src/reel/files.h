// Whole-file writes for the renderer's outputs, and the
// path arithmetic that names them.
#pragma once

#include <string>
#include <string_view>

#include "files/outcome.h"
#include "formats/parameter_file.h"

// Writes data to path through a temporary file beside it that is renamed
// over it, so a reader never sees half a file and an interrupted run leaves
// either the old file or the new one.
Outcome replace_file(const std::string& path, std::string_view data);

// Writes data to path only if no file of that name exists yet.
Outcome create_new_file(const std::string& path, std::string_view data);

bool file_exists(const std::string& path);

// The name of a temporary file of this process beside path: path with
// ".part-HOST-PID" added, or, with keep_extension, put before the last
// extension ("zoom.mp4" becomes "zoom.part-HOST-PID.mp4") for a program that
// picks the format by the name's ending.
std::string temporary_beside(const std::string& path, bool keep_extension = false);

// Removes the temporary files in dir that processes of this host left when
// they were killed between writing and renaming them: those named by
// temporary_beside whose process is gone. Other hosts' temporaries are left
// alone (their runs may be going on). Returns how many were removed.
int remove_stale_temporaries(const std::string& dir);

// Renames from to `to`; unless replace, fails with EEXIST when `to` exists.
// Returns 0 or the errno value of the failure.
int rename_file(const std::string& from, const std::string& to, bool replace);

// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string& path);

// name inside dir; a dir of "." (or none) leaves the name as it is.
std::string join_path(const std::string& dir, const std::string& name);
