// The administrator's configuration file "Plover.conf" in the gateway's working directory: one
// instance per line, "Name:Number[@host] port", for example "Shop:2@alpha 801".
#pragma once

// Longest line piece read at once; a longer line is seen as several lines.
inline constexpr int PVConfigLineLimit = 254;
// Candidates kept for load balancing one application; further lines are ignored.
inline constexpr int PVLoadBalancingCandidates = 256;

// Port of the instance "name:number@host", or -1.
int PVGetPortFromConfigFile(const char* applicationName, int applicationNumber, const char* hostName);

// Picks one listed instance of the application at random. 1 found (number, a new host text
// owned by the caller and freed with std::free, and port are set), 2 no configuration file or
// application not listed, 0 failure.
int PVServerAdaptorGetRandomHostNameAndPort(const char* applicationName, int* applicationNumber, char** hostName,
                                            int* port);
