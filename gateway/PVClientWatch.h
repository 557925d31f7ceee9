// The web server's connection for the request a thread serves, watched while the gateway waits
// on the request's behalf (for an instance to start, to accept, to answer): when the browser
// goes away the web server closes that connection, and the wait ends instead of holding a
// worker for nobody. A CGI gateway has no such connection (the web server ends the process).
#pragma once

#include <poll.h>

// The connection of the request this thread serves from now on; -1: none.
void PVWatchClient(int descriptor);

// Whether the web server has closed the watched connection.
bool PVClientHasGone();

// poll() on one descriptor that also ends when the watched connection closes: then -1 with
// errno ECONNABORTED. A negative time-out waits without a limit; a descriptor of -1 only
// pauses for the time given (0: time out, as poll would).
int PVPollWatchingClient(struct pollfd* one, int milliseconds);
