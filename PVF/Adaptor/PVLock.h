// Whole-file advisory locks shared by the host and the gateway. The registry file is its own
// lock; the auto-start file exists only to be locked. Both are created rw-rw---- with the
// shared group (PVSharedGroup), so that the web server's user and the application users in
// that group share them and nobody else can write them.
#pragma once

#include <sys/types.h>

// The group of the registry and the lock files, and of the users whose instances gateways
// trust: the group of the system directory (/usr/HarthLibrary/Plover), which the installer
// names by giving the directory that group; without the directory, this process's own group
// (for a gateway, the web server's).
gid_t PVSharedGroup();

// Opens (creating if needed) and locks `path`, waiting for the lock. Returns the read/write
// descriptor holding the lock, or -1. Leaves the process's creation mask at 022.
int PVLockOrWait(const char* path);

// Like PVLockOrWait but never waits: -1 when another process holds the lock.
int PVLockOrFail(const char* path);

// Releases the lock held on `descriptor`; the descriptor stays open. 0 or -1.
int PVUnlock(int descriptor);
