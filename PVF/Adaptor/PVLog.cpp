#include "PVF/Adaptor/PVLog.h"

#include <cstdio>
#include <sys/stat.h>

#include "PVF/Adaptor/PVPaths.h"

namespace {

const char* gLogPath = PVHostLogPath;
bool gDecideOnce = false;
int gDecision = -1;  // -1 not yet decided, 0 off, 1 on

bool switchIsOn() {
    struct stat st;
    return ::stat(PVLogSwitchPath, &st) == 0 && st.st_uid == 0;
}

}  // namespace

void PVLogPloverConfigure(const char* logPath, bool decideOnce) {
    gLogPath = logPath ? logPath : PVHostLogPath;
    gDecideOnce = decideOnce;
    gDecision = -1;
}

bool PVLogPloverEnabled() {
    if (!gDecideOnce) return switchIsOn();
    if (gDecision < 0) gDecision = switchIsOn() ? 1 : 0;
    return gDecision == 1;
}

void vlogPlover(const char* level, const char* format, va_list arguments) {
    if (!PVLogPloverEnabled()) return;
    FILE* f = std::fopen(gLogPath, "a");
    if (!f) return;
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
