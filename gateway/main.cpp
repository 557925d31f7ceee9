// Plover: the CGI gateway. One process per browser request; all the work is in PVGatewayMain.
#include <csignal>
#include <cstdio>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "gateway/PVCGIFrontEnd.h"

int main() {
    // An instance that closes early must not kill the gateway in the middle of a write.
    std::signal(SIGPIPE, SIG_IGN);
    PVLogPloverConfigure(PVGatewayLogPath, true);
    return PVGatewayMain(stdin, stdout, stderr);
}
