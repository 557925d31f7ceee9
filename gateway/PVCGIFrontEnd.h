// The gateway's CGI front end: one browser request in from the CGI environment and standard
// input, one answer out on standard output.
#pragma once

#include <cstdio>

// Connection time-out handed to the transaction layer, in seconds; also the number of
// one-second waits for an instance being started.
inline constexpr int PVGatewayTimeout = 300;
// The document root derived from PATH_TRANSLATED must be shorter than this.
inline constexpr size_t PVDocumentRootLimit = 1025;

// Handles the request described by the process's CGI environment; always returns 0 (the exit
// status), whatever happened: failures are answered with an HTML error page.
int PVGatewayMain(FILE* in, FILE* out, FILE* err);

// "Content-Type: text/html\n\n<html><body><strong>MESSAGE</strong></body></html>\n"
void PVWriteErrorPage(FILE* out, const char* message);
