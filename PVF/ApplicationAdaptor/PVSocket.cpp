#include "PVF/ApplicationAdaptor/PVSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLog.h"

namespace {
void closeSocket(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
}
}  // namespace

int PVGetServerSocket(int port, int, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        perror("PVSocket -- Init socket error");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        perror("PVSocket -- Could not enable socket reuse, continuing...");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // htons would silently make another port of an out-of-range number.
    if (port < 0 || port > 65535) {
        errno = EINVAL;
        perror("PVSocket -- Socket binding error");
        closeSocket(fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        perror("PVSocket -- Socket binding error");
        closeSocket(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        int saved = errno;
        closeSocket(fd);
        errno = saved;
        perror("PVSocket -- Failed to get socket name");
        return -1;
    }
    if (listen(fd, backlog) < 0) {
        int saved = errno;
        closeSocket(fd);
        errno = saved;
        perror("PVSocket -- Closing socket connection, socket listen error");
        return -1;
    }
    return fd;
}

int PVAcceptSocket(int descriptor) {
    int fd = accept(descriptor, nullptr, nullptr);
    if (fd < 0) fd = accept(descriptor, nullptr, nullptr);
    if (fd < 0) {
        perror("PVSocket -- Accept socket failed");
        return -1;
    }
    return fd;
}

int PVGetPortFromSocket(int descriptor) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        logPlover("WARN", "PVApplicationAdaptor : Error \"%s\" occured while getsockname()", strerror(errno));
        return -1;
    }
    return ntohs(address.sin_port);
}
