// Appending to a text file so that it never holds part of what was appended.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/outcome.h"

// What a writer does while another one holds the lock it needs. Without it
// the writer simply sleeps until the lock is free.
struct LockWait {
  // Another writer holds the lock: a wait begins.
  std::function<void()> began;
  // Between two tries for the lock: rests a moment (until the user does
  // something, or a few milliseconds pass) and says whether to go on; false
  // gives the append up with nothing written.
  std::function<bool()> keep_waiting;
  // The lock is held after a wait; nothing has been written yet.
  std::function<void()> ended;
};

// Appends bytes to the file at path (created when missing, followed through
// symbolic links). On a failure the file is as it was before, and the outcome
// says "cannot append to PATH: <reason>" with the errno value of the failure
// (none for a name that holds no regular file: a FIFO, a device, a socket,
// to which nothing is ever written). A wait given up leaves the message empty
// and the error ECANCELED: the caller words that one itself.
//
// Callers in several processes take turns under an exclusive lock on a file
// of its own beside the real file, ".NAME.lock" (left there; it holds
// nothing), and wait as long as it takes, or as long as `wait` says. Nothing
// is created under the file's name before that lock is held; a missing file
// is then made whole beside its name and linked to it. Where that lock
// cannot be had (a folder one may not create it in, a file system without
// locks) the writer takes turns under a lock on the file itself, which the
// others take too, and appends in place.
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
Outcome append_whole(const char* path, std::string_view bytes, std::optional<std::string>* before = nullptr,
                     const LockWait* wait = nullptr);
