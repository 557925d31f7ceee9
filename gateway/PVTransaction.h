// The gateway's policy layer: which instance answers, starting one when none runs, rewriting
// the request line to name it, and the exchange itself.
#pragma once

#include <sys/types.h>

#include "gateway/PVHTTPProtocol.h"

// Generic host executables searched in the system directory's Executables subdirectory.
inline constexpr const char PVGenericHostName[] = "Rundle";
inline constexpr const char PVSecondGenericHostName[] = "Rundlex";

// Finds or starts an instance and exchanges the request with it. `applicationNumber` -1 means
// any instance; `hostName` and `version` may be null. The response, or nullptr.
PV_response* TransactionWithAutoStart(const char* version, const char* applicationName, int applicationNumber,
                                      const char* hostName, const char* documentRoot, int timeout,
                                      PV_request* request);

// Rewrites the request line for the chosen instance, sends it on `socket` and reads the answer.
// The socket is shut down and closed in every case.
PV_response* Transaction(const char* applicationName, int applicationNumber, int socket, const char* hostName,
                         int timeout, PV_request* request);

// Replaces the request line's instance designation by "name:number@host" ("name@host" for
// number -1), keeping prefix, version, page, state, sender, query and protocol.
void PVReformatURL(const char* applicationName, int applicationNumber, const char* hostName, PV_request* request);

// Starts an instance of the application; its process id, or 0.
pid_t PVAutoStart(const char* version, const char* applicationName, const char* documentRoot, PV_request* request);

// Whether a name taken from a URL may become part of an executable's path and the arguments of
// a started program: no leading '/' or '-', no empty, "." or ".." path segment.
bool PVAutoStartNameIsSafe(const char* applicationName);
