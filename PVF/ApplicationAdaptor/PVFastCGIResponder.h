#pragma once
// The host reached directly by the web server: a FastCGI responder on a socket of its own, in
// place of the listener the gateway talks to. Each request's parameters are read as the gateway
// reads CGI variables (PVCGIRequest), into the wire request the gateway would have sent, and go
// through the same request cycle; the answer goes back in CGI form with its standard reason
// phrase. One request at a time, as the host always serves; the web server queues the rest.
// Nothing is recorded in the registry: the web server knows the socket.

#include <string>

class PVApplication;

// Serves until the application stops running. Raises KSPortNameRegistrationError when the
// socket cannot be made. `address` is "unix:PATH" (mode 0660; a socket left at PATH by an
// earlier run is replaced, any other file refused) or "ADDRESS:PORT" ("[v6]:PORT" for IPv6).
void PVServeFastCGI(PVApplication* application, const std::string& address);
