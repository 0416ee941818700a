// Carrying a file's extended attributes over to the file that replaces it.
#pragma once

// Gives the file open as `to` exactly the extended attributes of the file
// open as `from`: the access control list (system.posix_acl_access) among
// them, and none besides (a folder's default list may have given the new
// file one of its own). Returns 0, or the errno value of what could not be
// copied or taken away; then `to` holds some of them, and the caller keeps
// the old file instead. One that the system set on its own to the same value
// (a security label) counts as copied.
int copy_extended_attributes(int from, int to);
