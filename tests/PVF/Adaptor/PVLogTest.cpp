/*
 * Checks logPlover inside a private /tmp. A line reaches the log file, as "LEVEL: message", only
 * while the switch file at PVLogSwitchPath exists and is owned by root. PVLogPloverConfigure picks
 * the target file and the mode. With false, the switch is checked at every call. With true (the
 * gateway), it is checked at the first call after configuring or after PVLogPloverNewRequest, and
 * that decision holds for the rest of the request.
 */
#include "PVF/Adaptor/PVLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "PVF/Adaptor/PVPaths.h"
#include "tests/PVF/Adaptor/PVPrivateTmp.h"

namespace {

std::string slurp(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(logPlover, WritesOnlyWithARootOwnedSwitch) {
    PV_EXPECT_IN_PRIVATE_TMP([]() -> std::string {
        PVLogPloverConfigure(PVHostLogPath, false);
        logPlover("INFO", "before %d", 1);
        // No switch exists yet, so not even the log file may be created.
        if (::access(PVHostLogPath, F_OK) == 0) return "logged without the switch";
        // The child runs as root, since a private /tmp needs it, so this switch is root-owned.
        std::ofstream(PVLogSwitchPath).put('x');
        logPlover("INFO", "port %d for %s", 801, "Shop");
        logPlover("WARN", "second");
        // The printf-style arguments are expanded, and each call adds exactly one
        // newline-terminated line.
        if (slurp(PVHostLogPath) != "INFO: port 801 for Shop\nWARN: second\n") return "log: " + slurp(PVHostLogPath);
        // A switch owned by an ordinary user turns logging off.
        if (::chown(PVLogSwitchPath, 1000, 1000) != 0) return "chown failed";
        // Host mode rechecks the owner at each call, so the chown takes effect at once.
        logPlover("INFO", "not written");
        if (slurp(PVHostLogPath) != "INFO: port 801 for Shop\nWARN: second\n") return "logged with a user's switch";
        return "";
    });
}

TEST(logPlover, GatewayDecidesOncePerRequestAndUsesItsOwnFile) {
    PV_EXPECT_IN_PRIVATE_TMP([]() -> std::string {
        std::ofstream(PVLogSwitchPath).put('x');
        // The switch exists when the first call comes, so this request logs.
        PVLogPloverConfigure(PVGatewayLogPath, true);
        logPlover("INFO", "one");
        ::unlink(PVLogSwitchPath);
        logPlover("WARN", "two");  // the decision made at the first call stands for the request
        if (slurp(PVGatewayLogPath) != "INFO: one\nWARN: two\n") return "log: " + slurp(PVGatewayLogPath);
        if (::access(PVHostLogPath, F_OK) == 0) return "wrote the host's log";
        // A long-running gateway sees the switch removed and made again between requests.
        PVLogPloverNewRequest();
        // A new request with no switch: "three" decides against logging, and "four" stays dropped
        // even though the switch was just made.
        logPlover("INFO", "three");
        std::ofstream(PVLogSwitchPath).put('x');
        logPlover("INFO", "four");
        PVLogPloverNewRequest();
        // Only after the next request boundary does the recreated switch count.
        logPlover("INFO", "five");
        if (slurp(PVGatewayLogPath) != "INFO: one\nWARN: two\nINFO: five\n") return "log: " + slurp(PVGatewayLogPath);
        return "";
    });
}
