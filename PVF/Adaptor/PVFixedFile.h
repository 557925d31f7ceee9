// Opening the fixed files in /tmp (registry, lock files, log switch and log files). /tmp is
// writable by everyone, so any of these names may be a symbolic link or some other kind of
// file planted there by another user; following it would let a program running as another
// user (often the super-user) write wherever the link points. These files are opened only
// when they are plain files, never through a link, and a new one is created exclusively.
#pragma once

#include <sys/types.h>

// Opens `path` with `flags` (O_RDWR, or O_WRONLY | O_APPEND), creating it with `mode` (put
// through the process's creation mask) when it does not exist; `created` (when given) tells
// whether this call created it. -1 when the name is a symbolic link, not a regular file or a
// file with a second name (errno EPERM; `refused` is set when given) or when the open fails
// (errno set). A FIFO in its place never blocks the caller.
int PVOpenFixedFile(const char* path, int flags, mode_t mode, bool* refused = nullptr, bool* created = nullptr);

// Whether `path` itself (not what a link names) is a regular file owned by the super-user.
bool PVIsRootOwnedRegularFile(const char* path);
