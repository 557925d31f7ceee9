#include "PVF/Adaptor/PVFixedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int PVOpenFixedFile(const char* path, int flags, mode_t mode, bool* refused, bool* created) {
    if (refused) *refused = false;
    if (created) *created = false;
    bool made = false;
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    const int common = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = -1;
    // Between a failed exclusive create and the open of the existing file, the file may be
    // removed by someone else; a few rounds settle that.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        fd = ::open(path, common | O_CREAT | O_EXCL, mode);
        made = fd >= 0;
        if (fd >= 0 || errno != EEXIST) break;
        fd = ::open(path, common);
        if (fd < 0 && errno != ENOENT) break;
    }
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO) {
            if (refused) *refused = true;
            errno = EPERM;
        }
        return -1;
    }
    struct stat st;
    // A second name (hard link) would make the file someone else's file too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        ::close(fd);
        if (refused) *refused = true;
        errno = EPERM;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (created) *created = made;
    return fd;
}

bool PVIsRootOwnedRegularFile(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}
