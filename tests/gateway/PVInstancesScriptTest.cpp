// scripts/instances.sh, the operator's view of the registry, run against a private /tmp.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/gateway/PVGatewayTestSupport.h"

// An instance the gateway started leads a session of its own; what it started itself must end
// with it, even when neither heeds SIGTERM.
TEST(PVInstancesScript, StopLeavesNoProcessOfTheInstanceBehind) {
    PV_REQUIRE_PRIVATE_PATHS();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct Case {
        const char* name;
        const char* prologue;
    } cases[] = {{"heeds SIGTERM", ""}, {"ignores SIGTERM", "trap '' TERM; "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(PVRegistryPath);
        PVTempDirectory dir;
        const std::string helperFile = dir.path() + "/helper";
        const std::string script = std::string(c.prologue) + "sleep 300 & echo $! > " + helperFile + "; wait; wait";
        pid_t instance = ::fork();
        if (instance == 0) {
            ::setsid();
            ::execl("/bin/sh", "sh", "-c", script.c_str(), "Shop", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        while (pvSlurp(helperFile).empty()) ::usleep(10 * 1000);
        const pid_t helper = pid_t(std::atoi(pvSlurp(helperFile).c_str()));
        {
            int fd = PVLockOrWait(PVRegistryPath);
            FILE* f = ::fdopen(fd, "r+");
            ASSERT_EQ(PVRecordPortInTMPConfig(f, "Shop", 1, int(instance)), 0);
            std::fclose(f);
        }
        const std::string command = "'" PLOVER_SOURCE_DIR "/scripts/instances.sh' --stop Shop >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // The script returns once the group has ended; a process reparented here shows as a
        // zombie at once, so no waiting is needed beyond a moment's grace under heavy load.
        for (int i = 0; i < 100 && !(pvProcessHasEnded(instance) && pvProcessHasEnded(helper)); ++i) ::usleep(10 * 1000);
        EXPECT_TRUE(pvProcessHasEnded(instance));
        EXPECT_TRUE(pvProcessHasEnded(helper));
        ::kill(-instance, SIGKILL);
        ::waitpid(instance, nullptr, 0);
        ::waitpid(helper, nullptr, 0);
    }
}
