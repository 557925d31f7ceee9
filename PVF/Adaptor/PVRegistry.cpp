#include "PVF/Adaptor/PVRegistry.h"

#include <cerrno>
#include <cstring>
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

int PVRegistryRewriteLastRecord(FILE* stream, const PVRegistryRecord& record) {
    if (std::fseek(stream, -long(PVRegistryRecordSize), SEEK_CUR) != 0) return -1;
    if (std::fwrite(&record, PVRegistryRecordSize, 1, stream) != 1) return -1;
    if (std::fflush(stream) != 0) return -1;
    // A following read must not continue from a write without repositioning.
    return std::fseek(stream, 0, SEEK_CUR) == 0 ? 0 : -1;
}

int PVRecordPortInTMPConfig(FILE* stream, const char* name, int port, int pid) {
    if (!stream || !name) return -1;
    std::rewind(stream);
    const std::string_view wanted(name);
    PVRegistryRecord record;
    long whole = 0;
    while (PVRegistryReadRecord(stream, &record)) {
        ++whole;
        if (PVRegistryRecordName(record) != wanted) continue;
        if (std::fseek(stream, -long(PVRegistryRecordSize), SEEK_CUR) != 0) {
            logPlover("WARN", " -- PVTmpConfig : Error \"%s\" occured while rewinding in temporary configuration file",
                      std::strerror(errno));
            return -1;
        }
        record.port = port;
        record.pid = pid;
        if (std::fwrite(&record, PVRegistryRecordSize, 1, stream) != 1 || std::fflush(stream) != 0) {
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
    if (std::fseek(stream, whole * long(PVRegistryRecordSize), SEEK_SET) != 0 ||
        std::fwrite(&record, PVRegistryRecordSize, 1, stream) != 1 || std::fflush(stream) != 0) {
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
    if (PVRecordPortInTMPConfig(stream, name, port, int(::getpid())) == -1)
        logPlover("WARN", "-- PVApplicationAdaptor : Failed to record the port and pid to the conf file %s",
                  PVRegistryPath);
    std::fclose(stream);
    return 0;
}
