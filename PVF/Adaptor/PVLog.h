// The diagnostic file log of the socket, registry, lock and gateway code. It writes only while
// the switch file /tmp/logPlover exists and belongs to the super-user, so an ordinary user cannot
// make either program write into a log file by creating the switch.
#pragma once

#include <cstdarg>

// level is "INFO" or "WARN". Appends "LEVEL: message\n" to the log file; no time stamp.
void logPlover(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlogPlover(const char* level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

// Chooses the log file (the host's by default) and whether the switch is tested once per
// request (the gateway) or at every call (the long-running host). The path must stay valid for
// the life of the process. Call it before starting threads that log.
void PVLogPloverConfigure(const char* logPath, bool decideOnce);

// With decideOnce: a request starts on this thread, so the next call tests the switch again
// and its answer holds until the next request starts here. A CGI gateway, which lives for one
// request, never needs to call it.
void PVLogPloverNewRequest();

// Whether a call made now would write (tests the switch the same way logPlover does).
bool PVLogPloverEnabled();
