#include "gateway/PVTransaction.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "gateway/PVConfigFile.h"
#include "gateway/PVLockGuard.h"
#include "gateway/PVServerTmpConfig.h"
#include "gateway/PVSocketConnect.h"

namespace {

bool localHostName(char (&buffer)[256]) {
    std::memset(buffer, 0, sizeof buffer);
    if (::gethostname(buffer, sizeof buffer - 1) == 0) return true;
    logPlover("INFO", "-- TransactionWithAutoStart : Error \"%s\" occured while gethostname().", std::strerror(errno));
    return false;
}

// The exchange, with the reason recorded when it brings nothing back.
PV_response* exchange(const char* applicationName, int applicationNumber, int socket, const char* host, int timeout,
                      PV_request* request, PVTransactionFailure* failure) {
    PV_response* response = Transaction(applicationName, applicationNumber, socket, host, timeout, request);
    if (!response) *failure = PVTransactionFailure::noAnswer;
    return response;
}

// An instance named in the configuration file, by number or drawn at random.
PV_response* configuredInstance(const char* applicationName, int applicationNumber, const char* host, int port,
                                int timeout, PV_request* request, PVTransactionFailure* failure, bool drawn) {
    logPlover("INFO", "-- PVTransaction : connecting to app %s on host %s with port %d", applicationName, host, port);
    int socket = PVSocketConnectTo(host, port, timeout);
    if (socket < 0) {
        if (!drawn)
            logPlover("WARN", "-- PVTransaction : Connection failed on port %d for %s:%d on host %s", port,
                      applicationName, applicationNumber, host);
        else
            logPlover("WARN", "-- PVTransaction : Application '%s:%d@%s %d' listed in configuration file is not listening.",
                      applicationName, applicationNumber, host, port);
        *failure = PVTransactionFailure::unavailable;
        return nullptr;
    }
    return exchange(applicationName, applicationNumber, socket, host, timeout, request, failure);
}

// Whether the process has ended (and is reaped). A long-running gateway may have reaped it
// already, which the system reports as "no such child".
bool hasEnded(pid_t process) {
    pid_t result = ::waitpid(process, nullptr, WNOHANG);
    return result == process || (result < 0 && errno == ECHILD);
}

// Starts an instance and waits, one second at a time, until it answers; its socket or -1.
// The auto-start lock is held all the while, so the wait is bounded by
// PVAutoStartRegistrationLimit whatever the request's time-out: every other start on this
// host waits for it. A started process that has not registered by then is ended, so that
// nothing the registry does not name runs on.
int startAndConnect(const char* version, const char* applicationName, const char* host, const char* documentRoot,
                    int timeout, PV_request* request, PVLockGuard& startLock, PVTransactionFailure* failure,
                    PVRegistryMemory* registry) {
    pid_t started = PVAutoStart(version, applicationName, documentRoot, request);
    if (started < 1) {
        logPlover("WARN", "-- TransactionWithAutoStart : Bailing out of autostart.");
        *failure = PVTransactionFailure::unknownApplication;
        return -1;
    }
    logPlover("INFO", "-- TransactionWithAutoStart : started process %d. Synchronizing...", int(started));
    *failure = PVTransactionFailure::unavailable;
    const int limit = std::min(timeout, PVAutoStartRegistrationLimit);
    for (int waits = 1;; ++waits) {
        ::sleep(1);
        if (waits > limit) {
            logPlover("WARN",
                      "-- TransactionWithAutoStart : exceeded timeout while waiting for autostarted application to come up\n");
            logPlover("WARN", "-- TransactionWithAutoStart : process %d did not register within %d s; ending it",
                      int(started), limit);
            ::kill(started, SIGTERM);
            hasEnded(started);
            return -1;
        }
        // An instance that has already ended will never register; waiting out the time-out
        // would only keep the browser (and the auto-start lock) hanging.
        if (hasEnded(started)) {
            logPlover("WARN",
                      "-- TransactionWithAutoStart : autostarted process %d ended before registering (see %s for "
                      "its cause)",
                      int(started), PVHostLogPath);
            return -1;
        }
        int status = PVRegistryLookupError;
        int socket = PVGetSocketFromPortInTMPConfig(registry, PVRegistryPath, applicationName, host, int(started),
                                                    &status, limit);
        if (status == PVRegistryLookupConnected) {
            startLock.release();
            return socket;
        }
        if (status == PVRegistryLookupError) {
            logPlover("WARN",
                      "-- TransactionWithAutoStart : Error occured while looking for port for %s in tmp config %s.",
                      applicationName, PVRegistryPath);
            *failure = PVTransactionFailure::internal;
            return -1;
        }
    }
}

// Not in the configuration file: a registered instance on this host, or a new one.
PV_response* registeredOrStartedInstance(const char* version, const char* applicationName, const char* hostName,
                                         const char* documentRoot, int timeout, PV_request* request,
                                         PVTransactionFailure* failure, PVRegistryMemory* registry) {
    char local[256];
    if (!localHostName(local)) {
        *failure = PVTransactionFailure::internal;
        return nullptr;
    }
    if (hostName && ::strcasecmp(hostName, local) != 0 && ::strcasecmp(hostName, "localhost") != 0) {
        logPlover("INFO", "-- TransactionWithAutoStart : Cannot autostart on another host than server host.");
        *failure = PVTransactionFailure::unknownApplication;
        return nullptr;
    }
    const char* host = hostName ? hostName : local;

    int status = PVRegistryLookupError;
    int socket = PVGetSocketFromPortInTMPConfig(registry, PVRegistryPath, applicationName, host, -1, &status);
    switch (status) {
    case PVRegistryLookupConnected:
        return exchange(applicationName, -1, socket, host, timeout, request, failure);
    case PVRegistryLookupBusy:
        // Alive but busy: starting a second instance would take over its registry record.
        *failure = PVTransactionFailure::unavailable;
        return nullptr;
    case PVRegistryLookupNotFound:
        break;
    default:
        logPlover("WARN", "-- TransactionWithAutoStart : Error occured while looking for port for %s in tmp config %s.",
                  applicationName, PVRegistryPath);
        *failure = PVTransactionFailure::internal;
        return nullptr;
    }

    PVLockGuard startLock(PVLockOrFail(PVAutoStartLockPath));
    if (!startLock.held()) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot lock autostart file %s", PVAutoStartLockPath);
        *failure = PVTransactionFailure::unavailable;
        return nullptr;
    }
    logPlover("INFO", "-- TransactionWithAutoStart : Autostarting app:%s on host %s", applicationName, host);
    socket =
        startAndConnect(version, applicationName, host, documentRoot, timeout, request, startLock, failure, registry);
    if (socket < 0) return nullptr;
    return exchange(applicationName, -1, socket, host, timeout, request, failure);
}

}  // namespace

PV_response* TransactionWithAutoStart(const char* version, const char* applicationName, int applicationNumber,
                                      const char* hostName, const char* documentRoot, int timeout,
                                      PV_request* request, PVTransactionFailure* failure,
                                      PVRegistryMemory* registry) {
    PVTransactionFailure ignored;
    if (!failure) failure = &ignored;
    *failure = PVTransactionFailure::none;
    if (!applicationName) {
        logPlover("WARN", "-- TransactionWithAutoStart : appName or hostName is null");
        *failure = PVTransactionFailure::unknownApplication;
        return nullptr;
    }

    if (applicationNumber != -1) {
        char local[256];
        const char* host = hostName;
        if (!host) {
            if (!localHostName(local)) {
                *failure = PVTransactionFailure::internal;
                return nullptr;
            }
            host = local;
        }
        int port = PVGetPortFromConfigFile(applicationName, applicationNumber, host);
        if (port < 1) {
            *failure = PVTransactionFailure::unknownApplication;
            return nullptr;
        }
        return configuredInstance(applicationName, applicationNumber, host, port, timeout, request, failure, false);
    }

    int number = -1, port = -1;
    char* balanced = nullptr;
    switch (PVServerAdaptorGetRandomHostNameAndPort(applicationName, &number, &balanced, &port)) {
    case 0:
        logPlover("WARN", "-- TransactionWithAutoStart : Load balancing failed");
        *failure = PVTransactionFailure::internal;
        return nullptr;
    case 1: {
        std::unique_ptr<char, decltype(&std::free)> host(balanced, &std::free);
        return configuredInstance(applicationName, number, host.get(), port, timeout, request, failure, true);
    }
    default:
        return registeredOrStartedInstance(version, applicationName, hostName, documentRoot, timeout, request,
                                           failure, registry);
    }
}
