#pragma once
// The host's socket functions. Failures are reported on standard error (text, colon, system
// error description) or in the diagnostic log, and answered with -1.

// A listening IPv4 TCP socket on any local address and `port` (0: the system chooses), with
// address reuse and the given backlog. The second parameter has no effect. -1 on failure; a
// port outside 0-65535 cannot be bound and fails too.
int PVGetServerSocket(int port, int ignored, int backlog);

// The same on one address (IPv4 or IPv6 text, such as 127.0.0.1 or ::1) instead of every
// local address. -1 when the text is no such address or the socket cannot be made.
int PVGetServerSocketOnAddress(const char* address, int port, int backlog);

// Accepts one connection, trying a second time when the first attempt fails. -1 when both fail.
int PVAcceptSocket(int descriptor);

// The port a socket is bound to, or -1.
int PVGetPortFromSocket(int descriptor);
