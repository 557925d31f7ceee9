#include "PVF/Adaptor/PVRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"

PVRegistryRecord PVRegistryMakeRecord(const char* name, int32_t port, int32_t pid) {
    PVRegistryRecord record;
    std::memset(&record, 0, sizeof record);
    if (name) std::memcpy(record.name, name, strnlen(name, PVRegistryNameSize - 1));
    record.port = port;
    record.pid = pid;
    return record;
}

std::string_view PVRegistryRecordName(const PVRegistryRecord& record) {
    return std::string_view(record.name, strnlen(record.name, PVRegistryNameSize));
}

bool PVRegistryReadRecord(FILE* stream, PVRegistryRecord* record) {
    return std::fread(record, PVRegistryRecordSize, 1, stream) == 1;
}

namespace {

// Writes the record at `offset` in one system call, so that it lands whole or not at all: a
// file system that runs out of space midway (a full /tmp) leaves a short write, which is taken
// back by putting the former bytes back and cutting the file to its former end. A half record
// would shift or garble what every reader sees. 0 or -1 (errno set).
int writeWholeRecord(FILE* stream, long offset, const PVRegistryRecord& record) {
    if (std::fflush(stream) != 0) return -1;
    const int fd = ::fileno(stream);
    struct stat status;
    if (::fstat(fd, &status) != 0) return -1;
    char former[sizeof record];
    ssize_t formerLength = 0;
    if (offset < status.st_size && (formerLength = ::pread(fd, former, sizeof former, offset)) < 0) return -1;
    ssize_t written;
    do {
        written = ::pwrite(fd, &record, sizeof record, offset);
    } while (written < 0 && errno == EINTR);
    if (written == ssize_t(sizeof record)) {
        // The stream's position and buffer must follow what went to the file directly.
        return std::fseek(stream, offset + long(sizeof record), SEEK_SET) == 0 ? 0 : -1;
    }
    const int saved = written < 0 ? errno : ENOSPC;
    if (written > 0) {
        (void)!::pwrite(fd, former, size_t(std::min(written, formerLength)), offset);
        if (offset + written > status.st_size) (void)!::ftruncate(fd, status.st_size);
    }
    std::fseek(stream, offset, SEEK_SET);
    errno = saved;
    return -1;
}

}  // namespace

int PVRegistryRewriteLastRecord(FILE* stream, const PVRegistryRecord& record) {
    const long at = std::ftell(stream) - long(PVRegistryRecordSize);
    if (at < 0) return -1;
    return writeWholeRecord(stream, at, record);
}

int PVRecordPortInTMPConfig(FILE* stream, const char* name, int port, int pid) {
    if (!stream || !name) return -1;
    std::rewind(stream);
    const std::string_view wanted(name);
    PVRegistryRecord record;
    long whole = 0;
    while (PVRegistryReadRecord(stream, &record)) {
        if (PVRegistryRecordName(record) != wanted) {
            ++whole;
            continue;
        }
        record.port = port;
        record.pid = pid;
        if (writeWholeRecord(stream, whole * long(PVRegistryRecordSize), record) != 0) {
            logPlover("WARN", " -- PVTmpConfig : Error \"%s\" occured while writing %s port %d to config file",
                      std::strerror(errno), name, port);
            return -1;
        }
        return 0;
    }
    if (port == -1) return -1;
    // Append right after the last whole record: a torn piece left by an interrupted writer is
    // overwritten rather than shifting every later record off the record grid.
    record = PVRegistryMakeRecord(name, port, pid);
    if (writeWholeRecord(stream, whole * long(PVRegistryRecordSize), record) != 0) {
        logPlover("WARN", " -- PVTmpConfig : Error \"%s\" occured while writing %s port %d to config file",
                  std::strerror(errno), name, port);
        return -1;
    }
    return 0;
}

int PVSavePortInTMP(int port, const char* name) {
    int fd = PVLockOrWait(PVRegistryPath);
    if (fd < 0) {
        logPlover("WARN", "PVApplicationAdaptor : Failed to lock temp file %s", PVRegistryPath);
        return -1;
    }
    if (port <= 0) {
        ::close(fd);
        return -1;
    }
    FILE* stream = ::fdopen(fd, "r+");
    if (!stream) {
        logPlover("WARN", "-- PVApplicationAdaptor : Error \"%s\" occured while opening %s", std::strerror(errno),
                  PVRegistryPath);
        ::close(fd);
        return -1;
    }
    // An instance the registry does not name can never be reached: the caller gives up rather
    // than run on unseen, holding its port and memory.
    const int result = PVRecordPortInTMPConfig(stream, name, port, int(::getpid()));
    const int saved = errno;
    if (result == -1)
        logPlover("WARN", "-- PVApplicationAdaptor : Failed to record the port and pid to the conf file %s (\"%s\")",
                  PVRegistryPath, std::strerror(saved));
    std::fclose(stream);
    errno = saved;
    return result;
}
