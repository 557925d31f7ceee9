// The gateway's reading of the instance registry /tmp/Plover.conf.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>

// Timeout, in seconds, for checking that a registered instance answers.
inline constexpr int PVRegistryConnectTimeout = 100;

// Outcomes of a registry lookup.
enum PVRegistryLookupStatus : int {
    PVRegistryLookupError = -1,
    PVRegistryLookupNotFound = 0,  // no live record, or the first matching one was dead (now marked so)
    PVRegistryLookupConnected = 1,
    PVRegistryLookupBusy = 2,  // a live instance that did not accept the connection in time, or a port whose
                               // listener belongs to an untrusted user (PVListenerOwner.h); record kept
};

struct PVRegistrySnapshot;

// What a gateway remembers of the registry from one lookup to the next: the records it read
// last, with what the file looked like then (PVServerTmpConfig.cpp). Whoever serves requests
// keeps one for as long as it serves them: a CGI gateway for its one request, a FastCGI gateway
// for all of its worker threads, which share it.
class PVRegistryMemory {
public:
    PVRegistryMemory();
    ~PVRegistryMemory();
    PVRegistryMemory(const PVRegistryMemory&) = delete;
    PVRegistryMemory& operator=(const PVRegistryMemory&) = delete;

    std::shared_ptr<const PVRegistrySnapshot> lastSnapshot() const;
    void keep(std::shared_ptr<const PVRegistrySnapshot> snapshot);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PVRegistrySnapshot> snapshot_;
};

// Finds the first live record of the application in the registry at `registryPath`, of process
// `wantedPid` or of any process when it is -1, and connects to it. The registry lock is held
// only while records are read or written, never while connecting, so that a slow instance
// delays nobody else. A record is marked dead only when its process is gone or its port
// refuses connections. The records come from `memory` while the file is as it was when they
// were read, else from the file (and are remembered there); none: always from the file.
// Returns the socket with *status 1, else 0 with the status above.
int PVGetSocketFromPortInTMPConfig(PVRegistryMemory* memory, const char* registryPath, const char* applicationName,
                                   const char* hostName, int wantedPid, int* status,
                                   int connectTimeout = PVRegistryConnectTimeout);
