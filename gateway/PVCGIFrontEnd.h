// The gateway's front end: one browser request in from the CGI variables and the request
// body, one answer out in CGI form. The same code serves a CGI process (the process's
// environment and standard streams) and each request of a FastCGI server (the request's
// parameters and streams).
#pragma once

#include <cstdio>
#include <functional>

#include "PVF/Adaptor/PVCGIRequest.h"

// Connection time-out handed to the transaction layer, in seconds; also the number of
// one-second waits for an instance being started.
inline constexpr int PVGatewayTimeout = 300;

class PVApplicationShare;
class PVRegistryMemory;

// Handles one request: the CGI variables, the body on `in`, the answer on `out`. Failures are
// answered with an HTML error page carrying a fitting status. The instance registry is read
// through `registry`, what the gateway remembers of it (none: nothing). A request for an
// application that already has its `share` of requests in progress is answered 503 at once
// (none: no limit). Returns 0 (the exit status).
int PVGatewayHandle(const PVCGIVariables& variables, FILE* in, FILE* out, FILE* err, PVRegistryMemory* registry,
                    PVApplicationShare* share = nullptr);

// The page of a request refused because its application has its share in progress.
inline constexpr const char PVShareExceededMessage[] =
    "Too many requests for this application are in progress; try again later.";

// The CGI program: the process's environment and the given streams.
int PVGatewayMain(FILE* in, FILE* out, FILE* err);

// "Status: CODE REASON\nContent-Type: text/html\n\n<html><body><strong>MESSAGE</strong></body></html>\n"
void PVWriteErrorPage(FILE* out, int status, const char* message);
