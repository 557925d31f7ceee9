#include "gateway/PVServerTmpConfig.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "gateway/PVConfigFile.h"
#include "gateway/PVListenerOwner.h"
#include "gateway/PVLockGuard.h"
#include "gateway/PVSocketConnect.h"

namespace {

// Everything in the registry runs on this machine and listens on all of its addresses, and
// the registry is only consulted for this machine's own names. For those the loopback
// address reaches the very socket that resolving the name would, without the resolver's
// configuration files and daemon probes, which cost more than the rest of the lookup.
int connectToRegisteredInstance(const char* hostName, int port, int timeout) {
    if (PVNamesThisHost(hostName)) return PVSocketConnectToLoopback(port, timeout);
    int socket = PVSocketConnectTo(hostName, port, timeout);
    if (socket == -2) socket = PVSocketConnectToLoopback(port, timeout);
    return socket;
}

PVLockGuard lockRegistry(const char* registryPath) {
    PVLockGuard lock(PVLockOrWait(registryPath));
    if (!lock.held()) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot lock config.");
    } else if (!lock.stream()) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot fdopen.");
        lock.release();
    }
    return lock;
}

struct Match {
    long index;  // record number in the file
    PVRegistryRecord record;
};

}  // namespace

// The registry's records as read under its lock, with what the file looked like then. A
// long-running gateway looks the registry up for every request, and the registry changes only
// when an instance starts or a record is marked dead: while the file keeps its identity, size
// and change times, it holds the same records and need not be read again. The times only prove
// that when they were already in the past at the reading, since a change made within the same
// tick of the file system's clock leaves them as they were; until then every lookup reads.
struct PVRegistrySnapshot {
    std::string path;
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    bool settled = false;
    std::vector<PVRegistryRecord> records;
};

PVRegistryMemory::PVRegistryMemory() = default;

PVRegistryMemory::~PVRegistryMemory() = default;

std::shared_ptr<const PVRegistrySnapshot> PVRegistryMemory::lastSnapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_;
}

void PVRegistryMemory::keep(std::shared_ptr<const PVRegistrySnapshot> snapshot) {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_ = std::move(snapshot);
}

namespace {

// Longer than the coarsest tick of the clock that stamps file changes.
constexpr time_t kSettlingSeconds = 1;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool describesFile(const PVRegistrySnapshot& snapshot, const struct stat& status) {
    return snapshot.device == status.st_dev && snapshot.inode == status.st_ino && snapshot.size == status.st_size &&
           sameTime(snapshot.modified, status.st_mtim) && sameTime(snapshot.changed, status.st_ctim);
}

// The last snapshot, when the file at `registryPath` still is the plain file it was taken of
// and nothing has changed it since.
std::shared_ptr<const PVRegistrySnapshot> unchangedSnapshot(const PVRegistryMemory* memory, const char* registryPath) {
    std::shared_ptr<const PVRegistrySnapshot> snapshot = memory ? memory->lastSnapshot() : nullptr;
    if (!snapshot || !snapshot->settled || snapshot->path != registryPath) return nullptr;
    struct stat status;
    if (::lstat(registryPath, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        !describesFile(*snapshot, status))
        return nullptr;
    return snapshot;
}

// Reads every record under the registry lock and keeps them as the snapshot (in `memory`, when
// there is one); nullptr when the registry cannot be locked.
std::shared_ptr<const PVRegistrySnapshot> readRegistry(PVRegistryMemory* memory, const char* registryPath) {
    PVLockGuard lock = lockRegistry(registryPath);
    if (!lock.held()) return nullptr;
    FILE* registry = lock.stream();
    auto snapshot = std::make_shared<PVRegistrySnapshot>();
    std::rewind(registry);
    PVRegistryRecord record;
    while (PVRegistryReadRecord(registry, &record)) snapshot->records.push_back(record);
    struct stat status;
    timespec now;
    if (::fstat(::fileno(registry), &status) != 0 || ::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return snapshot;  // used for this lookup only
    lock.release();
    snapshot->path = registryPath;
    snapshot->device = status.st_dev;
    snapshot->inode = status.st_ino;
    snapshot->size = status.st_size;
    snapshot->modified = status.st_mtim;
    snapshot->changed = status.st_ctim;
    const time_t latest = std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
    snapshot->settled = now.tv_sec - latest > kSettlingSeconds;
    if (memory) memory->keep(snapshot);
    return snapshot;
}

std::optional<Match> findRecord(const PVRegistrySnapshot& registry, const char* applicationName, int wantedPid) {
    const std::string_view wanted(applicationName);
    for (size_t index = 0; index < registry.records.size(); ++index) {
        const PVRegistryRecord& record = registry.records[index];
        std::string_view name = PVRegistryRecordName(record);
        if (record.port != -1 && record.pid != -1)
            logPlover("INFO", "-- PVServerTmpConfig : read \"%.*s\" %d %d", int(name.size()), name.data(), record.port,
                      record.pid);
        if (name != wanted || record.port == -1) continue;
        if (!((wantedPid == -1 && record.pid != -1) || record.pid == wantedPid)) continue;
        return Match{long(index), record};
    }
    return std::nullopt;
}

// Whether the instance of a record that did not accept a connection is gone for good: its
// port refused, or its process no longer exists. A time-out or a full listen queue only says
// the instance is busy; its record (and with it its conversations) must stay reachable.
bool instanceIsGone(int connectError, int pid) {
    if (connectError == ECONNREFUSED) return true;
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Marks the record dead unless another writer changed it since it was read. 0 or -1.
int markDead(const char* registryPath, const Match& match) {
    PVLockGuard lock = lockRegistry(registryPath);
    if (!lock.held()) return -1;
    FILE* registry = lock.stream();
    PVRegistryRecord current;
    if (std::fseek(registry, match.index * long(PVRegistryRecordSize), SEEK_SET) != 0 ||
        !PVRegistryReadRecord(registry, &current))
        return 0;  // the file shrank: nothing left to mark
    if (std::memcmp(&current, &match.record, sizeof current) != 0) return 0;  // re-registered meanwhile
    current.port = -1;
    current.pid = -1;
    return PVRegistryRewriteLastRecord(registry, current);
}

}  // namespace

int PVGetSocketFromPortInTMPConfig(PVRegistryMemory* memory, const char* registryPath, const char* applicationName,
                                   const char* hostName, int wantedPid, int* status, int connectTimeout) {
    *status = PVRegistryLookupError;
    logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Looking for app %s (no instance) in config", applicationName);
    std::shared_ptr<const PVRegistrySnapshot> registry = unchangedSnapshot(memory, registryPath);
    if (!registry) registry = readRegistry(memory, registryPath);
    if (!registry) return 0;
    std::optional<Match> match = findRecord(*registry, applicationName, wantedPid);
    if (!match) {
        logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : App %s not found in config", applicationName);
        *status = PVRegistryLookupNotFound;
        return 0;
    }
    const PVRegistryRecord& record = match->record;
    // Whoever could listen on the port of an instance that ended would otherwise receive its
    // requests. The record stays: a trusted instance may yet take the port back.
    if (std::string reason; !PVListenerIsTrusted(record.port, &reason)) {
        logPlover("WARN", "-- PVGetSocketFromPortInTMPConfig : refusing to send a request for %s to %s", applicationName,
                  reason.c_str());
        *status = PVRegistryLookupBusy;
        return 0;
    }
    int socket = connectToRegisteredInstance(hostName, record.port, connectTimeout);
    if (socket >= 0) {
        logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Matched app %s and port %d is listening !",
                  applicationName, record.port);
        *status = PVRegistryLookupConnected;
        return socket;
    }
    const int connectError = errno;
    if (!instanceIsGone(connectError, record.pid)) {
        logPlover("WARN",
                  "-- PVGetSocketFromPortInTMPConfig : App %s (process %d) did not accept a connection on port %d "
                  "(\"%s\"); keeping it in the config",
                  applicationName, record.pid, record.port, std::strerror(connectError));
        *status = PVRegistryLookupBusy;
        return 0;
    }
    logPlover("INFO",
              "-- PVGetSocketFromPortInTMPConfig : App %s matching but error occured while checking port %d. "
              "Deleting App from tmp config file.",
              applicationName, record.port);
    if (wantedPid != -1 && record.pid == wantedPid)
        logPlover("WARN",
                  "-- PVGetSocketFromPortInTMPConfig : Process (%d) was matching forked process. App (%d) may "
                  "have hang at start up.",
                  wantedPid, wantedPid);
    if (markDead(registryPath, *match) != 0) {
        logPlover("WARN", " -- PVGetSocketFromPortInTMPConfig : Error \"%s\" occured while deleting %d from config file",
                  std::strerror(errno), wantedPid);
        return 0;
    }
    logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Returning App not found.");
    *status = PVRegistryLookupNotFound;
    return 0;
}
