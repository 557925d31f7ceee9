#include "gateway/PVServerTmpConfig.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "gateway/PVSocketConnect.h"

namespace {

// Whether the name is this machine's own name or "localhost".
bool namesThisHost(const char* hostName) {
    if (!hostName) return false;
    if (::strcasecmp(hostName, "localhost") == 0) return true;
    char local[256] = {0};
    return ::gethostname(local, sizeof local - 1) == 0 && ::strcasecmp(hostName, local) == 0;
}

// Everything in the registry runs on this machine and listens on all of its addresses, and
// the registry is only consulted for this machine's own names. For those the loopback
// address reaches the very socket that resolving the name would, without the resolver's
// configuration files and daemon probes, which cost more than the rest of the lookup.
int connectToRegisteredInstance(const char* hostName, int port) {
    if (namesThisHost(hostName)) return PVSocketConnectToLoopback(port, PVRegistryConnectTimeout);
    int socket = PVSocketConnectTo(hostName, port, PVRegistryConnectTimeout);
    if (socket == -2) socket = PVSocketConnectToLoopback(port, PVRegistryConnectTimeout);
    return socket;
}

}  // namespace

int PVGetSocketFromPortInTMPConfig(FILE* registry, const char* applicationName, const char* hostName, int wantedPid,
                                   int* status) {
    *status = -1;
    logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Looking for app %s (no instance) in config", applicationName);
    std::rewind(registry);
    const std::string_view wanted(applicationName);
    PVRegistryRecord record;
    while (PVRegistryReadRecord(registry, &record)) {
        std::string name(PVRegistryRecordName(record));
        if (record.port != -1 && record.pid != -1)
            logPlover("INFO", "-- PVServerTmpConfig : read \"%s\" %d %d", name.c_str(), record.port, record.pid);
        if (name != wanted || record.port == -1) continue;
        if (!((wantedPid == -1 && record.pid != -1) || record.pid == wantedPid)) continue;

        int socket = connectToRegisteredInstance(hostName, record.port);
        if (socket >= 0) {
            logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Matched app %s and port %d is listening !",
                      applicationName, record.port);
            *status = 1;
            return socket;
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
        record.port = -1;
        record.pid = -1;
        if (PVRegistryRewriteLastRecord(registry, record) != 0) {
            logPlover("WARN", " -- PVGetSocketFromPortInTMPConfig : Error \"%s\" occured while deleting %d from config file",
                      std::strerror(errno), wantedPid);
            *status = -1;
            return 0;
        }
        logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : Returning App not found.");
        *status = 0;
        return 0;
    }
    logPlover("INFO", "-- PVGetSocketFromPortInTMPConfig : App %s not found in config", applicationName);
    *status = 0;
    return 0;
}
