#include "PVF/Adaptor/PVLog.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "PVF/Adaptor/PVFixedFile.h"
#include "PVF/Adaptor/PVPaths.h"

namespace {

const char* gLogPath = PVHostLogPath;
bool gDecideOnce = false;
// Per thread, since a FastCGI gateway serves requests on several at once.
thread_local int tDecision = -1;  // -1 not yet decided, 0 off, 1 on

// The switch itself must belong to the super-user: a link, which anyone may point at a file
// of the super-user, does not count.
bool switchIsOn() { return PVIsRootOwnedRegularFile(PVLogSwitchPath); }

std::atomic<bool> gRefusalReported{false};

}  // namespace

void PVLogPloverConfigure(const char* logPath, bool decideOnce) {
    gLogPath = logPath ? logPath : PVHostLogPath;
    gDecideOnce = decideOnce;
    tDecision = -1;
}

void PVLogPloverNewRequest() { tDecision = -1; }

bool PVLogPloverEnabled() {
    if (!gDecideOnce) return switchIsOn();
    if (tDecision < 0) tDecision = switchIsOn() ? 1 : 0;
    return tDecision == 1;
}

void vlogPlover(const char* level, const char* format, va_list arguments) {
    if (!PVLogPloverEnabled()) return;
    bool refused = false;
    int fd = PVOpenFixedFile(gLogPath, O_WRONLY | O_APPEND, 0666, &refused);
    if (fd < 0) {
        // Nowhere else to say it: standard error reaches the host's log or the web server's.
        if (refused && !gRefusalReported.exchange(true))
            std::fprintf(stderr, "logPlover: %s is a symbolic link or not a regular file; not logging there\n", gLogPath);
        return;
    }
    FILE* f = ::fdopen(fd, "a");
    if (!f) {
        ::close(fd);
        return;
    }
    std::fprintf(f, "%s: ", level ? level : "");
    std::vfprintf(f, format, arguments);
    std::fputc('\n', f);
    std::fflush(f);
    std::fclose(f);
}

void logPlover(const char* level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vlogPlover(level, format, arguments);
    va_end(arguments);
}
