// Private copies of the fixed system paths for tests that run the real programs, keeping the
// project reachable.
//
// The programs read and write fixed paths: the registry, lock files and log switch in /tmp, the
// page-state keys and databases under /var/lib/Plover, the executables the gateway starts under
// /usr/HarthLibrary, the instances' logs under /var/log/plover. A test that sees the machine's
// copies depends on whatever ran there before (a demo's keys, a stale registry), so each such test
// replaces all of them inside a private mount namespace. A checkout may itself live below /tmp (CI clones wherever it likes); hiding it would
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

// Makes `path` and its missing parents (mode 0755), as mkdir -p does.
inline void PVMakeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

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
        PVMakeDirectories(keep[i]);
        std::string self = "/proc/self/fd/" + std::to_string(fds[i]);
        ok = ::mount(self.c_str(), keep[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    return ok;
}

// The fixed paths besides /tmp that a program under test may touch.
inline constexpr const char* PVFixedSystemPaths[] = {"/var/lib/Plover", "/usr/HarthLibrary", "/var/log/plover"};

// Replaces every fixed path in the calling process's mount namespace, which must already be
// private: /tmp by `tmpSource` (kept reachable as above), each other path by `<tmpSource>/fixed<path>`
// (made when missing, so a test can prepare or inspect it from outside) or, without a source, by an
// empty tmpfs. The machine keeps at most an empty directory where a mount point was missing.
// False when a mount fails.
inline bool PVIsolateFixedPaths(const char* tmpSource) {
    // The others first: once /tmp is replaced, a source below the machine's /tmp is out of reach.
    for (const char* path : PVFixedSystemPaths) {
        PVMakeDirectories(path);
        bool mounted;
        if (tmpSource) {
            std::string source = std::string(tmpSource) + "/fixed" + path;
            PVMakeDirectories(source);
            mounted = ::mount(source.c_str(), path, nullptr, MS_BIND, nullptr) == 0;
        } else {
            mounted = ::mount("tmpfs", path, "tmpfs", 0, "mode=755") == 0;
        }
        if (!mounted) return false;
    }
    return PVMountKeepingProjectVisible(tmpSource, "/tmp");
}
