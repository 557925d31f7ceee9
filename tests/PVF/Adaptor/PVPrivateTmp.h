// Runs a piece of a test in a child process with a private mount namespace whose /tmp is an
// empty tmpfs, so tests of the fixed /tmp paths (registry, lock files, log switch) neither see
// nor disturb the machine's real files or other tests running at the same time.
#pragma once

#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/PVTestMounts.h"

// Sentinel result meaning "this machine cannot make a private /tmp" (not root).
inline const std::string PVPrivateTmpUnavailable = "<private /tmp unavailable>";

// `body` returns an empty string on success, else a description of what failed.
inline std::string PVRunInPrivateTmp(const std::function<std::string()>& body,
                                     const std::function<void()>& extraMounts = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t child = ::fork();
    if (child < 0) return "fork failed";
    if (child == 0) {
        ::close(fds[0]);
        std::string result;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !PVIsolateFixedPaths(nullptr)) {
            result = PVPrivateTmpUnavailable;
        } else {
            if (extraMounts) extraMounts();
            result = body();
        }
        if (!result.empty()) (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child did not exit cleanly)";
    return result;
}

#define PV_EXPECT_IN_PRIVATE_TMP(...)                                   \
    do {                                                                \
        std::string pvResult_ = PVRunInPrivateTmp(__VA_ARGS__);         \
        if (pvResult_ == PVPrivateTmpUnavailable) GTEST_SKIP() << pvResult_; \
        EXPECT_EQ(pvResult_, "");                                       \
    } while (0)
