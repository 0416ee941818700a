// Appending to a text file so that it never holds part of what was appended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Appends bytes to the file at path (created when missing, followed through
// symbolic links) and returns 0, or the errno value of the failure, in which
// case the file is as it was before. Callers in several processes are
// serialised by an exclusive lock on the file; a writer that finds the file
// replaced under it a thousand times in a row gives up with EAGAIN.
//
// Where it can, it writes the whole new file beside the old one and renames
// it over it, keeping the old file's mode and owner: whatever ends the
// process, and whenever, the file is then either the old one or the old one
// with all the bytes appended. Where that cannot be done (a folder it may not
// create files in, a file with more than one link or of another kind, a
// disk too full for the copy, an owner it cannot give the copy) it appends in
// place: a failure still takes back what got in, but a process killed during
// the write may leave the bytes cut at a page boundary.
//
// With `before`, that is set to what the file held just before the bytes
// went in, read under the lock, so that the caller can tell where in the file
// its bytes are; it stays empty when that cannot be known (a file it may
// write but not read, no lock, a file of another kind).
int append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before = nullptr);
