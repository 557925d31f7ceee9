#include "gateway/PVExchange.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "gateway/PVClientWatch.h"
#include "gateway/PVURLRewrite.h"

namespace {

// A stream over the connection that leaves it open when closed: one for each direction, and
// the connection itself is shut down and closed once, by the exchange. Its buffer is the
// caller's, so that a request costs no allocations for it.
FILE* streamOver(int socket, const char* mode, char* buffer, size_t size) {
    cookie_io_functions_t functions{};
    // The answer is waited for (within the connection's receive time-out) only while the
    // request's client is still there.
    functions.read = [](void* cookie, char* data, size_t length) -> ssize_t {
        const int socket = int(reinterpret_cast<intptr_t>(cookie));
        struct timeval limit{};
        socklen_t size = sizeof limit;
        int milliseconds = -1;
        if (::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, &size) == 0 && (limit.tv_sec || limit.tv_usec))
            milliseconds = int(limit.tv_sec * 1000 + limit.tv_usec / 1000);
        struct pollfd p{socket, POLLIN, 0};
        int ready = PVPollWatchingClient(&p, milliseconds);
        if (ready < 0 && errno == ECONNABORTED)
            logPlover("WARN", "-- Transaction : the client went away while its answer was awaited");
        if (ready == 0) errno = EAGAIN;
        if (ready <= 0) return -1;
        return ::read(socket, data, length);
    };
    // A stream takes a short write for a failure, so only a failure or the time-out may end
    // one short.
    functions.write = [](void* cookie, const char* data, size_t length) -> ssize_t {
        size_t done = 0;
        while (done < length) {
            ssize_t written = ::write(int(reinterpret_cast<intptr_t>(cookie)), data + done, length - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += size_t(written);
        }
        return ssize_t(done);
    };
    FILE* stream = ::fopencookie(reinterpret_cast<void*>(intptr_t(socket)), mode, functions);
    if (stream) std::setvbuf(stream, buffer, _IOFBF, size);
    return stream;
}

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
    char outBuffer[4096];
    char inBuffer[4096];
    FILE* out = streamOver(socket, "w", outBuffer, sizeof outBuffer);
    FILE* in = out ? streamOver(socket, "r", inBuffer, sizeof inBuffer) : nullptr;
    PV_response* response = nullptr;
    if (!in) {
        logPlover("WARN", "-- Transaction : cannot fdopen on socket.");
    } else if (PVHTTPRequestSend(out, request) == 0) {
        response = PVHTTPResponseReceive(in);
    }
    if (response)
        logPlover("INFO", "-- Transaction : transaction successful");
    else if (in)
        logPlover("WARN", "-- Transaction : cannot send or receive request");
    for (FILE* stream : {out, in})
        if (stream) std::fclose(stream);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return response;
}
