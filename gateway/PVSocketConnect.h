// Connecting to an application instance with a time-out.
#pragma once

// A connected (blocking) TCP socket to host:port, -1 when the socket cannot be made, the
// connection fails or the time-out (seconds; none when 0 or less) expires, -2 when the host
// name does not resolve to an IPv4 address.
int PVSocketConnectTo(const char* hostName, int port, int timeoutSeconds);
