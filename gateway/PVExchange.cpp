#include "gateway/PVExchange.h"

#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "gateway/PVURLRewrite.h"

namespace {

void limitWaits(int socket, int timeout) {
    if (timeout <= 0) return;
    struct timeval limit{timeout, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

PV_response* Transaction(const char* applicationName, int applicationNumber, int socket, const char* hostName,
                         int timeout, PV_request* request) {
    if (!hostName) {
        logPlover("WARN", "-- Transaction : Error, NULL host passed.");
        if (socket > 0) ::close(socket);
        return nullptr;
    }
    PVReformatURL(applicationName, applicationNumber, hostName, request);
    logPlover("INFO", "-- Transaction : new request line is: %s",
              request->requestLine ? request->requestLine->c_str() : "");
    if (socket <= 0) return nullptr;
    limitWaits(socket, timeout);
    FILE* out = ::fdopen(socket, "w");
    if (!out) {
        logPlover("WARN", "-- Transaction : cannot fdopen on socket.");
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return nullptr;
    }
    PV_response* response = nullptr;
    FILE* in = nullptr;
    if (PVHTTPRequestSend(out, request) == 0) {
        int readSide = ::dup(socket);
        in = readSide >= 0 ? ::fdopen(readSide, "r") : nullptr;
        if (!in && readSide >= 0) ::close(readSide);
        if (in) response = PVHTTPResponseReceive(in);
    }
    if (response)
        logPlover("INFO", "-- Transaction : transaction successful");
    else
        logPlover("WARN", "-- Transaction : cannot send or receive request");
    ::shutdown(socket, SHUT_RDWR);
    std::fclose(out);
    if (in) std::fclose(in);
    return response;
}
