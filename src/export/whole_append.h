// Appending to a text file so that it never holds part of what was appended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Appends bytes to the file at path (created when missing, followed through
// symbolic links) and returns 0, or what failed, in which case the file is as
// it was before: the errno value of the failure, or for a name that holds no
// regular file (a FIFO, a device, a socket) the negated type bits of its mode.
// Nothing is ever written to such a name.
//
// Callers in several processes take turns under an exclusive lock on a file
// of its own beside the real file, ".NAME.lock" (left there; it holds
// nothing), and wait as long as it takes. Where that lock cannot be had (a
// folder one may not create it in, a file system without locks) the writer
// takes turns under a lock on the file itself, which the others take too,
// and appends in place.
//
// Where it can, it writes the whole new file beside the old one and renames
// it over it, keeping the old file's mode, owner and extended attributes
// (its access control list among them): whatever ends the process, and
// whenever, the file is then either the old one or the old one with all the
// bytes appended. Where that cannot be done (a folder it may not create files
// in, a file with more than one link, a file one may not read, an
// append-only file, a disk too full for the copy, an owner or attributes it
// cannot give the copy) it appends in place: a failure still takes back what
// got in (except in an append-only file), but a process killed during the
// write may leave the bytes cut at a page boundary.
//
// With `before`, that is set to what the file held just before the bytes
// went in, read under the lock, so that the caller can tell where in the file
// its bytes are; it stays empty when that cannot be known (a file it may
// write but not read, no lock).
int append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before = nullptr);

// "cannot append to PATH: <reason>" for a failure that append_whole returned.
std::string append_failure(const std::string& path, int error);
