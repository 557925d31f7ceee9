// The gateway's reading of the instance registry /tmp/Plover.conf.
#pragma once

#include <cstdio>

// Timeout, in seconds, for checking that a registered instance answers.
inline constexpr int PVRegistryConnectTimeout = 100;

// Scans the registry (open for reading and writing, locked by the caller) for a live record of
// the application, of process `wantedPid` or of any process when it is -1, and connects to it.
// Returns the socket with *status 1; 0 with *status 0 when none was found or the first matching
// record did not answer (that record is then marked dead in place); 0 with *status -1 on error.
int PVGetSocketFromPortInTMPConfig(FILE* registry, const char* applicationName, const char* hostName, int wantedPid,
                                   int* status);
