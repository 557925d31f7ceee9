#include "gateway/PVSocketConnect.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"
#include "gateway/PVClientWatch.h"

namespace {

long long nowMilliseconds() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// An instance serves one connection at a time behind a listen queue of a few entries. When
// the queue is full the kernel drops the connection request without a word, and the
// client's kernel sends it again only after a second or more, so one busy moment would
// stall every gateway waiting behind the registry lock. On the loopback interface an
// answer takes microseconds, so a request unanswered for a few milliseconds was dropped: a
// fresh attempt is made at short, growing intervals instead. Any other address keeps the
// kernel's own retransmission, since there a slow answer may simply be on its way.
constexpr int kFirstLoopbackRetryMilliseconds = 5;
constexpr int kLongestLoopbackRetryMilliseconds = 200;

// The outcome of one connection attempt.
enum class Attempt { connected, failed, unanswered };

Attempt attemptConnection(int fd, const sockaddr_in& address, int waitMilliseconds, int* error) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Attempt::connected;
    // An interrupted connect goes on in the background like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
        *error = errno;
        return Attempt::failed;
    }
    const long long until = nowMilliseconds() + waitMilliseconds;
    for (;;) {
        long long left = until - nowMilliseconds();
        if (waitMilliseconds < 0) left = -1;  // no time-out: wait as long as it takes
        else if (left < 0) left = 0;
        struct pollfd p{fd, POLLOUT, 0};
        int n = PVPollWatchingClient(&p, int(left));
        if (n < 0) {
            *error = errno;
            return Attempt::failed;
        }
        if (n == 0) return Attempt::unanswered;
        // Writable without an error or hang-up condition: the connection is made.
        if (!(p.revents & (POLLERR | POLLHUP))) return Attempt::connected;
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) < 0) result = errno;
        if (result != 0) {
            *error = result;
            return Attempt::failed;
        }
        return Attempt::connected;
    }
}

}  // namespace

int PVSocketConnectToAddress(const struct sockaddr_in& address, int timeoutSeconds) {
    const bool loopback = (ntohl(address.sin_addr.s_addr) >> 24) == 127;

    // The time-out covers every attempt together, measured from here; none (0 or less) waits
    // as long as the connection takes.
    const bool limited = timeoutSeconds > 0;
    const long long deadline = nowMilliseconds() + (long long)(limited ? timeoutSeconds : 0) * 1000;
    int retry = kFirstLoopbackRetryMilliseconds;
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            logPlover("WARN", "-- PVSocket : socket() raised with \"%s\"", std::strerror(errno));
            return -1;
        }
        long long left = limited ? deadline - nowMilliseconds() : -1;
        if (limited && left < 0) left = 0;
        int wait = int(left);
        if (loopback && (!limited || left > retry)) wait = retry;
        int error = 0;
        switch (attemptConnection(fd, address, wait, &error)) {
        case Attempt::connected:
            // Callers read and write the connection through blocking streams. A new socket
            // has no other status flag that this could clear.
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        case Attempt::failed:
            ::close(fd);
            logPlover("WARN", "-- PVSocket : connect() raised with \"%s\"", std::strerror(error));
            errno = error;
            return -1;
        case Attempt::unanswered:
            ::close(fd);
            if (limited && nowMilliseconds() >= deadline) {
                logPlover("WARN", "-- PVSocket : timed out (%d sec)", timeoutSeconds);
                errno = ETIMEDOUT;
                return -1;
            }
            if (retry < kLongestLoopbackRetryMilliseconds) retry = std::min(retry * 2, kLongestLoopbackRetryMilliseconds);
            break;
        }
    }
}

int PVSocketConnectTo(const char* hostName, int port, int timeoutSeconds) {
    struct hostent* host = hostName ? ::gethostbyname(hostName) : nullptr;
    if (!host || !host->h_addr_list || !host->h_addr_list[0]) {
        logPlover("WARN", "-- PVSocket : gethostbyname() returns no host");
        return -2;
    }
    if (host->h_addrtype != AF_INET || host->h_length != sizeof(struct in_addr)) {
        logPlover("WARN", "-- PVSocket : wrong address type in hostptr");
        return -2;
    }
    struct sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    return PVSocketConnectToAddress(address, timeoutSeconds);
}

int PVSocketConnectToLoopback(int port, int timeoutSeconds) {
    struct sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return PVSocketConnectToAddress(address, timeoutSeconds);
}
