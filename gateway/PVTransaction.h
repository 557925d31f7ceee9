// The gateway's policy layer: which instance answers a request, starting one when none runs,
// and the exchange with it. The pieces it orchestrates: the configuration file and the
// registry (which instance), PVAutoStart (starting one), Transaction (the exchange).
#pragma once

#include "gateway/PVAutoStart.h"
#include "gateway/PVExchange.h"
#include "gateway/PVHTTPProtocol.h"
#include "gateway/PVURLRewrite.h"

class PVRegistryMemory;

// Longest wait, in seconds, for an instance being started to register and answer. The
// auto-start lock, which every start on this host needs, is held meanwhile.
inline constexpr int PVAutoStartRegistrationLimit = 30;
// Seconds for which load balancing passes over a listed instance that refused a connection
// (it is tried again sooner only when every other one fails too).
inline constexpr int PVRefusedInstanceBackOff = 10;

// Why no response came back, so that the error page can carry a fitting status.
enum class PVTransactionFailure {
    none,
    unknownApplication,  // nothing serves the application and nothing can be started for it
    unavailable,         // an instance exists or is starting but accepted no connection in time
    noAnswer,            // connected, but no usable answer came back
    internal,            // the gateway's own files or system calls failed
};

// Finds or starts an instance and exchanges the request with it. `applicationNumber` -1 means
// any instance; `hostName` and `version` may be null. The registry's records are looked up
// through `registry`, what the caller remembers of them (PVServerTmpConfig.h; none: read every
// time). The response, or nullptr with the reason in *failure when given.
PV_response* TransactionWithAutoStart(const char* version, const char* applicationName, int applicationNumber,
                                      const char* hostName, const char* documentRoot, int timeout,
                                      PV_request* request, PVTransactionFailure* failure = nullptr,
                                      PVRegistryMemory* registry = nullptr);
