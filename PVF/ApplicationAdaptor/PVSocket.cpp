/*
 * Makes, accepts on and inspects TCP sockets for the host. Both server-socket functions fill a
 * sockaddr_storage: IPv4 on any address, or IPv4/IPv6 parsed from text. They share listenOn for
 * the socket, the reuse option, bind, name lookup and listen. Each failure in making a socket is
 * printed with perror or to standard error, closes the descriptor it opened, and answers -1.
 */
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
    // Both directions are shut down before the descriptor is released.
    shutdown(fd, SHUT_RDWR);
    close(fd);
}
}  // namespace

namespace {
// A listening socket bound to `address` (already holding the port), with address reuse.
int listenOn(sockaddr_storage* address, socklen_t size, int port, int backlog) {
    // The family comes from the filled address, so IPv4 and IPv6 take the same path.
    int fd = socket(address->ss_family, SOCK_STREAM, 0);
    if (fd < 0) {
        perror("PVSocket -- Init socket error");
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
        perror("PVSocket -- Could not enable socket reuse, continuing...");
    // An IPv6 address means that address only; the IPv4 ones are named on their own.
    if (address->ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // htons would silently make another port of an out-of-range number.
    if (port < 0 || port > 65535) {
        errno = EINVAL;
        perror("PVSocket -- Socket binding error");
        // The port is checked after the socket exists, so this failure must close it.
        closeSocket(fd);
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(address), size) < 0) {
        perror("PVSocket -- Socket binding error");
        closeSocket(fd);
        return -1;
    }
    // getsockname writes the bound address back into *address. With port 0, it then holds the port
    // the system chose.
    socklen_t length = size;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) < 0) {
        // errno is saved because closing may change it, and restored so perror reports the
        // getsockname error.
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
}  // namespace

// The unnamed second parameter is ignored. The bind length is sockaddr_in's, not the whole
// storage's.
int PVGetServerSocket(int port, int, int backlog) {
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    // The range check happens in listenOn, before bind, because the uint16_t cast here would wrap.
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return listenOn(&address, sizeof(sockaddr_in), port, backlog);
}

int PVGetServerSocketOnAddress(const char* text, int port, int backlog) {
    sockaddr_storage address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    socklen_t size = 0;
    // IPv4 is tried first; "::1" fails as IPv4 and is read as IPv6. A null text falls through to
    // the error with an empty name.
    if (text && inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof(sockaddr_in);
    } else if (text && inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof(sockaddr_in6);
    } else {
        fprintf(stderr, "PVSocket -- Not an IPv4 or IPv6 address to listen on: %s\n", text ? text : "");
        return -1;
    }
    return listenOn(&address, size, port, backlog);
}

int PVAcceptSocket(int descriptor) {
    int fd = accept(descriptor, nullptr, nullptr);
    // Exactly one retry; a second failure is reported and answers -1.
    if (fd < 0) fd = accept(descriptor, nullptr, nullptr);
    if (fd < 0) {
        perror("PVSocket -- Accept socket failed");
        return -1;
    }
    return fd;
}

int PVGetPortFromSocket(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        logPlover("WARN", "PVApplicationAdaptor : Error \"%s\" occured while getsockname()", strerror(errno));
        return -1;
    }
    // Any family other than IPv6 is read with the IPv4 layout. The port comes back in host byte
    // order.
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}
