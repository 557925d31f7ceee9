#include "gateway/PVTransaction.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "gateway/PVClientWatch.h"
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

// An instance named in the configuration file by number. -1 when it accepts no connection
// (errno tells why), else the socket.
int connectConfigured(const char* applicationName, const char* host, int port, int timeout) {
    logPlover("INFO", "-- PVTransaction : connecting to app %s on host %s with port %d", applicationName, host, port);
    int socket = PVSocketConnectTo(host, port, timeout);
    if (socket == -2) errno = EHOSTUNREACH;
    return socket < 0 ? -1 : socket;
}

// Listed instances that refused a connection lately, by "host port", with the time until which
// load balancing passes them over. Shared by every request a gateway process serves.
class RefusedInstances {
public:
    using Clock = std::chrono::steady_clock;
    static RefusedInstances& shared() {
        static RefusedInstances instances;
        return instances;
    }
    void refused(const PVConfiguredInstance& instance) {
        std::lock_guard<std::mutex> lock(mutex_);
        until_[key(instance)] = Clock::now() + std::chrono::seconds(PVRefusedInstanceBackOff);
    }
    void answered(const PVConfiguredInstance& instance) {
        std::lock_guard<std::mutex> lock(mutex_);
        until_.erase(key(instance));
    }
    bool backingOff(const PVConfiguredInstance& instance) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = until_.find(key(instance));
        if (found == until_.end()) return false;
        if (found->second > Clock::now()) return true;
        until_.erase(found);
        return false;
    }

private:
    static std::string key(const PVConfiguredInstance& instance) {
        return instance.host + " " + std::to_string(instance.port);
    }
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> until_;
};

// The order in which load balancing tries the listed instances: those not backing off in a
// random order, then those that refused lately (one of them may be back already).
std::vector<size_t> balancingOrder(const std::vector<PVConfiguredInstance>& instances) {
    std::vector<size_t> fresh, refused;
    for (size_t i = 0; i < instances.size(); ++i)
        (RefusedInstances::shared().backingOff(instances[i]) ? refused : fresh).push_back(i);
    std::vector<size_t> order;
    while (!fresh.empty()) {
        size_t drawn = size_t(PVDrawConfiguredInstance(fresh.size()));
        order.push_back(fresh[drawn]);
        fresh.erase(fresh.begin() + long(drawn));
    }
    order.insert(order.end(), refused.begin(), refused.end());
    return order;
}

// An instance drawn from the configuration file. One that refuses the connection is passed
// over for a while and the next one tried; one that does not answer in time ends the request,
// which has waited long enough.
PV_response* balancedInstance(const char* applicationName, const std::vector<PVConfiguredInstance>& instances,
                              int timeout, PV_request* request, PVTransactionFailure* failure) {
    *failure = PVTransactionFailure::unavailable;
    for (size_t index : balancingOrder(instances)) {
        const PVConfiguredInstance& instance = instances[index];
        int socket = connectConfigured(applicationName, instance.host.c_str(), instance.port, timeout);
        if (socket >= 0) {
            RefusedInstances::shared().answered(instance);
            return exchange(applicationName, instance.number, socket, instance.host.c_str(), timeout, request,
                            failure);
        }
        const int error = errno;
        logPlover("WARN", "-- PVTransaction : Application '%s:%d@%s %d' listed in configuration file is not listening.",
                  applicationName, instance.number, instance.host.c_str(), instance.port);
        if (error != ECONNREFUSED && error != EHOSTUNREACH) return nullptr;
        logPlover("WARN", "-- PVTransaction : passing over %s:%d@%s for %d s (\"%s\")", applicationName,
                  instance.number, instance.host.c_str(), PVRefusedInstanceBackOff, std::strerror(error));
        RefusedInstances::shared().refused(instance);
    }
    return nullptr;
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
        struct pollfd pause{-1, 0, 0};
        if (PVPollWatchingClient(&pause, 1000) < 0 && errno == ECONNABORTED) {
            // The instance goes on starting and registers for the requests to come.
            logPlover("WARN", "-- TransactionWithAutoStart : the client went away while process %d was starting",
                      int(started));
            return -1;
        }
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

// Applications of which a thread of this process is starting an instance. The auto-start lock
// turns away other processes at once; another thread of this process asking for the same
// application waits for that start instead, so that one instance replaces a dead one however
// many requests find it gone at the same moment.
class StartsInProgress {
public:
    static StartsInProgress& shared() {
        static StartsInProgress starts;
        return starts;
    }
    // True when the caller is to start the application (and call finished() afterwards); false
    // after waiting for another thread's start to end, or for as long as a start may take, or
    // until the client went away.
    bool beginOrWait(const std::string& application) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (starting_.insert(application).second) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(PVAutoStartRegistrationLimit + 2);
        while (starting_.count(application) && std::chrono::steady_clock::now() < until && !PVClientHasGone())
            changed_.wait_for(lock, std::chrono::seconds(1));
        return false;
    }
    void finished(const std::string& application) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            starting_.erase(application);
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> starting_;
};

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

    StartsInProgress& starts = StartsInProgress::shared();
    if (!starts.beginOrWait(applicationName)) {
        socket = PVGetSocketFromPortInTMPConfig(registry, PVRegistryPath, applicationName, host, -1, &status);
        if (status == PVRegistryLookupConnected) return exchange(applicationName, -1, socket, host, timeout, request, failure);
        logPlover("WARN", "-- TransactionWithAutoStart : no instance of %s came up while another request started one",
                  applicationName);
        *failure = PVTransactionFailure::unavailable;
        return nullptr;
    }
    struct Finished {
        StartsInProgress& starts;
        const char* application;
        ~Finished() { starts.finished(application); }
    } finished{starts, applicationName};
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
        int socket = connectConfigured(applicationName, host, port, timeout);
        if (socket < 0) {
            logPlover("WARN", "-- PVTransaction : Connection failed on port %d for %s:%d on host %s", port,
                      applicationName, applicationNumber, host);
            *failure = PVTransactionFailure::unavailable;
            return nullptr;
        }
        return exchange(applicationName, applicationNumber, socket, host, timeout, request, failure);
    }

    std::vector<PVConfiguredInstance> instances;
    switch (PVConfiguredInstances(applicationName, &instances)) {
    case 0:
        logPlover("WARN", "-- TransactionWithAutoStart : Load balancing failed");
        *failure = PVTransactionFailure::internal;
        return nullptr;
    case 1:
        return balancedInstance(applicationName, instances, timeout, request, failure);
    default:
        return registeredOrStartedInstance(version, applicationName, hostName, documentRoot, timeout, request,
                                           failure, registry);
    }
}
