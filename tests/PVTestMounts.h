// Private /tmp for tests of the fixed /tmp paths, that keeps the project reachable.
//
// Tests that exercise the registry, lock files or log switch replace /tmp inside a private mount
// namespace. A checkout may itself live below /tmp (CI clones wherever it likes); hiding it would
// hide the programs under test and the application fixtures. So the source and build trees are
// bound back at their own paths on top of the fresh /tmp.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

// Mounts `source` (a directory to bind, or an empty tmpfs when null) on `target`; the calling
// process must already be in a private mount namespace. False when a mount fails.
inline bool PVMountKeepingProjectVisible(const char* source, const char* target) {
    std::string prefix = std::string(target) + "/";
    std::vector<std::string> keep;
    for (const char* path : {PLOVER_SOURCE_DIR, PLOVER_BINARY_DIR}) {
        char resolved[PATH_MAX];
        if (!::realpath(path, resolved)) continue;
        std::string p = resolved;
        if (p.compare(0, prefix.size(), prefix) != 0) continue;
        bool covered = false;
        for (const std::string& k : keep)
            if (p == k || p.compare(0, k.size() + 1, k + "/") == 0) covered = true;
        if (!covered) keep.push_back(p);
    }
    std::vector<int> fds;
    for (const std::string& k : keep) fds.push_back(::open(k.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));

    bool ok = source ? ::mount(source, target, nullptr, MS_BIND, nullptr) == 0
                     : ::mount("tmpfs", target, "tmpfs", 0, "mode=1777") == 0;
    for (size_t i = 0; i < keep.size(); ++i) {
        if (!ok || fds[i] < 0) {
            ok = false;
            break;
        }
        for (size_t slash = keep[i].find('/', prefix.size()); ; slash = keep[i].find('/', slash + 1)) {
            ::mkdir(keep[i].substr(0, slash).c_str(), 0755);
            if (slash == std::string::npos) break;
        }
        std::string self = "/proc/self/fd/" + std::to_string(fds[i]);
        ok = ::mount(self.c_str(), keep[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    return ok;
}
