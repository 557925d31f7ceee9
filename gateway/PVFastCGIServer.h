// The gateway as a FastCGI server: started by a web server (or spawn-fcgi) with a listening
// socket as standard input, it serves requests until it is stopped, each through the same
// front end as a CGI process.
#pragma once

// Whether the process was started as a FastCGI server (standard input is a listening socket).
bool PVStartedAsFastCGIServer();

// Serves requests on standard input's listening socket; returns only when accepting fails, or
// at once (1) when the command line holds anything but "--application-share=VALUE", which
// limits the workers one application may occupy (PVApplicationShare.h; default: half).
int PVFastCGIServe(int argc, char** argv);

// Requests served at once. Each waits at most the wire protocol's time-outs for its instance,
// so a hung instance holds one worker, never the whole gateway.
inline constexpr int PVFastCGIWorkers = 16;
// A web server sends the whole request at once; a connection that stalls longer than this
// (seconds) while its request or body is read, or while the answer is written, is dropped.
inline constexpr int PVFastCGIStallTimeout = 10;
