#include "PVF/Adaptor/PVLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PVF/Adaptor/PVFixedFile.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"

namespace {

// A record lock anchored at the file's start instead of the current offset, so that it covers
// the whole file and any growth whatever the offset is. It belongs to the open file (an "open
// file description" lock), not to the process: two threads of one gateway exclude each other as
// two processes do, and closing one descriptor never drops a lock held through another.
int wholeFileLock(int fd, int command, short type) {
    command = command == F_SETLKW ? F_OFD_SETLKW : F_OFD_SETLK;
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    int rc;
    do {
        rc = ::fcntl(fd, command, &fl);
    } while (rc < 0 && errno == EINTR && command == F_OFD_SETLKW);
    return rc;
}

// Opens the file for reading and writing, creating it rw-rw---- (whatever the caller's creation
// mask is) with the shared group. Anyone who can write the registry decides where gateways send
// requests, cookies and form values, so neither file is writable by others. A file this process
// owns that others could write (made before the group was set up) is brought into line. A name
// that is a link or not a plain file is refused. The exact mode is given to the file itself
// rather than by clearing the process's creation mask around the open: in a gateway serving
// requests on several threads, a file another thread created meanwhile would miss its mask.
// Afterwards the process's mask is 022, what files and instances made later by this process are
// created with.
int openShared(const char* path, const char* who) {
    bool refused = false;
    bool created = false;
    int fd = PVOpenFixedFile(path, O_RDWR, 0660, &refused, &created);
    int saved = errno;
    struct stat status;
    if (fd >= 0 && ::fstat(fd, &status) == 0 && (created || status.st_uid == ::geteuid())) {
        const gid_t group = PVSharedGroup();
        if (status.st_gid != group && ::fchown(fd, uid_t(-1), group) != 0)
            logPlover("WARN", "-- %s : Error \"%s\" occured while giving %s the group %d", who, std::strerror(errno),
                      path, int(group));
        if ((created || (status.st_mode & 07777) != 0660) && ::fchmod(fd, 0660) != 0) {
            saved = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::umask(022);
    if (fd >= 0) return fd;
    if (refused)
        logPlover("WARN", "-- %s : %s is a symbolic link or not a regular file; refusing to use it", who, path);
    else
        logPlover("WARN", "-- %s : Error \"%s\" occured while opening %s", who, std::strerror(saved), path);
    errno = saved;
    return -1;
}

}  // namespace

gid_t PVSharedGroup() {
    struct stat status;
    if (::stat(PVSystemDirectory, &status) == 0 && S_ISDIR(status.st_mode)) return status.st_gid;
    return ::getegid();
}

int PVLockOrWait(const char* path) {
    int fd = openShared(path, "PVLockOrWait");
    if (fd < 0) return -1;
    logPlover("INFO", "-- PVLockOrWait: Opened %s", path);
    if (wholeFileLock(fd, F_SETLKW, F_WRLCK) < 0) {
        logPlover("WARN", "-- PVLockOrWait : Error \"%s\" occured while locking %s", std::strerror(errno), path);
        ::close(fd);
        return -1;
    }
    return fd;
}

int PVLockOrFail(const char* path) {
    int fd = openShared(path, "PVLockOrFail");
    if (fd < 0) return -1;
    logPlover("INFO", "-- PVLockOrFail: Opened %s", path);
    if (wholeFileLock(fd, F_SETLK, F_WRLCK) < 0) {
        logPlover("INFO", "-- PVLockOrFail: Error \"%s\" occured while locking %s", std::strerror(errno), path);
        ::close(fd);
        return -1;
    }
    return fd;
}

int PVUnlock(int descriptor) {
    if (wholeFileLock(descriptor, F_SETLK, F_UNLCK) < 0) {
        logPlover("WARN", "-- PVUnlock : error \"%s\" occured while unlocking a file", std::strerror(errno));
        return -1;
    }
    logPlover("INFO", "-- PVUnlock: Unlocked file");
    return 0;
}
