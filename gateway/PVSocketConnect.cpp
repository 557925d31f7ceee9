#include "gateway/PVSocketConnect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"

namespace {

volatile sig_atomic_t gTimedOut = 0;

void onAlarm(int) { gTimedOut = 1; }

}  // namespace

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

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logPlover("WARN", "-- PVSocket : socket() raised with \"%s\"", std::strerror(errno));
        return -1;
    }

    // Without SA_RESTART the alarm interrupts connect() with EINTR.
    struct sigaction action{}, previous{};
    action.sa_handler = onAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGALRM, &action, &previous);
    gTimedOut = 0;
    ::alarm(timeoutSeconds > 0 ? unsigned(timeoutSeconds) : 0);
    int rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    int error = errno;
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);

    if (rc < 0) {
        ::close(fd);
        if (gTimedOut || error == EINTR) {
            logPlover("WARN", "-- PVSocket : timed out (%d sec)", timeoutSeconds);
        } else {
            logPlover("WARN", "-- PVSocket : connect() raised with \"%s\"", std::strerror(error));
        }
        return -1;
    }
    return fd;
}
