// The gateway's reading of the instance registry /tmp/Plover.conf.
#pragma once

#include <cstdio>

// Timeout, in seconds, for checking that a registered instance answers.
inline constexpr int PVRegistryConnectTimeout = 100;

// Outcomes of a registry lookup.
enum PVRegistryLookupStatus : int {
    PVRegistryLookupError = -1,
    PVRegistryLookupNotFound = 0,  // no live record, or the first matching one was dead (now marked so)
    PVRegistryLookupConnected = 1,
    PVRegistryLookupBusy = 2,  // a live instance that did not accept the connection in time; record kept
};

// Finds the first live record of the application in the registry at `registryPath`, of process
// `wantedPid` or of any process when it is -1, and connects to it. The registry lock is held
// only while records are read or written, never while connecting, so that a slow instance
// delays nobody else. A record is marked dead only when its process is gone or its port
// refuses connections. Returns the socket with *status 1, else 0 with the status above.
int PVGetSocketFromPortInTMPConfig(const char* registryPath, const char* applicationName, const char* hostName,
                                   int wantedPid, int* status, int connectTimeout = PVRegistryConnectTimeout);
