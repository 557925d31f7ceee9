// Connecting to an application instance with a time-out.
#pragma once

#include <netinet/in.h>

// A connected (blocking) TCP socket to host:port, -1 when the socket cannot be made, the
// connection fails or the time-out (seconds; none when 0 or less) expires, -2 when the host
// name does not resolve to an IPv4 address. After -1, errno tells a refusal (ECONNREFUSED) from
// a time-out (ETIMEDOUT), since only the first says that nothing listens there any more.
int PVSocketConnectTo(const char* hostName, int port, int timeoutSeconds);

// The same without a host name: to an IPv4 address (network byte order), or to this
// machine's loopback address.
int PVSocketConnectToAddress(const struct sockaddr_in& address, int timeoutSeconds);
int PVSocketConnectToLoopback(int port, int timeoutSeconds);
