// Plover: the gateway. Started by a web server either as a CGI program (one process per
// browser request) or as a FastCGI server (standard input a listening socket, many requests);
// both serve requests through the same front end.
#include <csignal>
#include <cstdio>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "gateway/PVCGIFrontEnd.h"
#if PLOVER_FASTCGI
#include "gateway/PVFastCGIServer.h"
#endif

int main(int argc, char** argv) {
    // An instance that closes early must not kill the gateway in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);
#if PLOVER_FASTCGI
    if (PVStartedAsFastCGIServer()) {
        // The log switch is tested once per request, which sees it turned on and off.
        PVLogPloverConfigure(PVGatewayLogPath, true);
        return PVFastCGIServe(argc, argv);
    }
#endif
    // A CGI program's arguments are words of the query (when it holds no '='), never options.
    (void)argc;
    (void)argv;
    PVLogPloverConfigure(PVGatewayLogPath, true);
    return PVGatewayMain(stdin, stdout, stderr);
}
