// The administrator's configuration file "Plover.conf" in the gateway's working directory: one
// instance per line, "Name:Number[@host] port", for example "Shop:2@alpha 801".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Longest line piece read at once; a longer line is seen as several lines.
inline constexpr int PVConfigLineLimit = 254;
// Candidates kept for load balancing one application; further lines are ignored.
inline constexpr int PVLoadBalancingCandidates = 256;

// Whether the name is this machine's own name or "localhost".
bool PVNamesThisHost(const char* hostName);

// Port of the instance "name:number@host", or -1. A line without a host ("name:number port")
// is an instance on this machine: it answers for this machine's name and for "localhost".
int PVGetPortFromConfigFile(const char* applicationName, int applicationNumber, const char* hostName);

// Picks one listed instance of the application at random. 1 found (number, a new host text
// owned by the caller and freed with std::free, and port are set), 2 no configuration file or
// application not listed, 0 failure.
int PVServerAdaptorGetRandomHostNameAndPort(const char* applicationName, int* applicationNumber, char** hostName,
                                            int* port);

// One listed instance of an application; a line without a host names this machine's.
struct PVConfiguredInstance {
    int number = -1;
    std::string host;
    int port = -1;
};

// Every listed instance of the application, in the file's order: 1 (at least one listed),
// 2 no configuration file or application not listed, 0 failure.
int PVConfiguredInstances(const char* applicationName, std::vector<PVConfiguredInstance>* instances);

// An index below `count` drawn at random (seeded once per process with its id).
int PVDrawConfiguredInstance(size_t count);
