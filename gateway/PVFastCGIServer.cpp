#include "gateway/PVFastCGIServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcgiapp.h>
#include <malloc.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLog.h"
#include "gateway/PVApplicationShare.h"
#include "gateway/PVCGIFrontEnd.h"
#include "gateway/PVClientWatch.h"
#include "gateway/PVServerTmpConfig.h"

namespace {

// A standard stream over a FastCGI stream, so that the front end reads the body and writes the
// answer exactly as it does in a CGI process. It has no buffer of its own: the FastCGI stream
// buffers already, and a request allocates none.
FILE* streamOver(FCGX_Stream* stream, const char* mode) {
    cookie_io_functions_t functions{};
    functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
        int n = FCGX_GetStr(buffer, int(std::min<size_t>(size, 1 << 30)), static_cast<FCGX_Stream*>(cookie));
        return n < 0 ? -1 : n;
    };
    functions.write = [](void* cookie, const char* buffer, size_t size) -> ssize_t {
        int n = FCGX_PutStr(buffer, int(std::min<size_t>(size, 1 << 30)), static_cast<FCGX_Stream*>(cookie));
        return n < 0 ? 0 : n;
    };
    FILE* result = ::fopencookie(stream, mode, functions);
    if (result) std::setvbuf(result, nullptr, _IONBF, 0);
    return result;
}

void limitStalls(int descriptor) {
    struct timeval limit{PVFastCGIStallTimeout, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Instances started here are this process's children; the ended ones are reaped so that they
// do not accumulate while the gateway runs.
void reapEndedInstances() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Whether the web server has sent the whole request, its end mark included. Nothing more
// arrives on such a connection, so it can be closed at once. Otherwise the library's lingering
// close waits for the web server to close first, since closing with input unread would make
// the system reset the connection and could take the answer with it.
bool readToItsEnd(FCGX_Stream* in) { return FCGX_GetChar(in) == EOF && FCGX_HasSeenEOF(in); }

// Every worker waits in accept on the shared listener: the system hands each connection to
// exactly one of them. The workers share what the gateway remembers of the registry.
void serveRequests(int listener, PVRegistryMemory* registry, PVApplicationShare* share) {
    FCGX_Request request;
    FCGX_InitRequest(&request, listener, 0);
    for (;;) {
        int accepted = FCGX_Accept_r(&request);
        if (accepted < 0) {
            // The listener's time-out (set so that accepted connections inherit it) also ends
            // an accept that waited long; that is no failure.
            if (accepted == -EAGAIN || accepted == -EWOULDBLOCK || accepted == -EINTR) continue;
            logPlover("WARN", "-- Plover : FastCGI accept failed (%d)", accepted);
            return;
        }
        PVLogPloverNewRequest();
        reapEndedInstances();
        if (request.ipcFd >= 0) limitStalls(request.ipcFd);
        PVWatchClient(request.ipcFd);
        FILE* in = streamOver(request.in, "r");
        FILE* out = streamOver(request.out, "w");
        FILE* err = streamOver(request.err, "w");
        if (in && out && err) {
            FCGX_ParamArray parameters = request.envp;
            PVGatewayHandle([parameters](const char* name) -> const char* { return FCGX_GetParam(name, parameters); },
                            in, out, err, registry, share);
        }
        PVWatchClient(-1);
        for (FILE* stream : {in, out, err})
            if (stream) std::fclose(stream);
        // A connection the web server keeps for further requests is not closed here, and the
        // mark would stay with it.
        if (!request.keepConnection && readToItsEnd(request.in)) FCGX_Detach(&request);
        FCGX_Finish_r(&request);
    }
}

}  // namespace

// Asked without the library, whose initialisation installs signal handlers of its own: a CGI
// process must stay what it is, ended by the web server's SIGTERM at once.
bool PVStartedAsFastCGIServer() {
    struct sockaddr_storage peer;
    socklen_t length = sizeof peer;
    return ::getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&peer), &length) != 0 && errno == ENOTCONN;
}

int PVFastCGIServe(int argc, char** argv) {
    int share = PVFastCGIWorkers / 2;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        constexpr const char kShare[] = "--application-share=";
        if (std::strncmp(argument, kShare, sizeof kShare - 1) == 0 &&
            (share = PVApplicationShareLimit(argument + sizeof kShare - 1, PVFastCGIWorkers)) > 0)
            continue;
        std::fprintf(stderr,
                     "Plover: unknown option or value \"%s\"; the one option is --application-share=FRACTION "
                     "(above 0, at most 1) or COUNT (1 to %d)\n",
                     argument, PVFastCGIWorkers);
        return 1;
    }
    if (FCGX_Init() != 0) return 1;
    // The library would only note a stop request and finish the next request first; the web
    // server or spawn-fcgi that stops the gateway expects it gone.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGUSR1, SIG_DFL);
    // Few arenas: requests are small and short, and every arena a worker thread makes would
    // otherwise stay resident.
    ::mallopt(M_ARENA_MAX, 2);
    // The creation mask every request leaves behind (see the shared registry and lock files),
    // set before any worker thread exists so that it never changes while one creates a file.
    ::umask(022);
    const int listener = 0;
    limitStalls(listener);
    PVRegistryMemory registry;
    PVApplicationShare applicationShare(share);
    std::vector<std::thread> workers;
    for (int i = 1; i < PVFastCGIWorkers; ++i)
        workers.emplace_back(serveRequests, listener, &registry, &applicationShare);
    serveRequests(listener, &registry, &applicationShare);
    for (auto& worker : workers) worker.join();
    return 0;
}
