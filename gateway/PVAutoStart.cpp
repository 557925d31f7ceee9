#include "gateway/PVAutoStart.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"

namespace {

constexpr size_t kPathLimit = 1025;

// A path is only formed when it fits the path buffer; otherwise that candidate does not exist.
template <typename... Args>
bool formPath(std::string* out, const char* format, Args... args) {
    char buffer[kPathLimit];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0 || size_t(n) >= sizeof buffer) return false;
    out->assign(buffer, size_t(n));
    return true;
}

bool isOwnerExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An application directory holds an application script or a Main component; a shared
// component's directory, or any other directory, holds neither.
bool holdsApplication(const std::string& directory) {
    return isRegularFile(directory + "/Application.pvs") || isDirectory(directory + "/Main.pv");
}

// The instance's log file, opened for appending (made mode 0640), or -1 after saying on standard
// error why not. A name with a slash would leave the directory; the URL grammar never gives one,
// but the path is built from outside input.
int openInstanceLog(const char* applicationName) {
    std::string path = std::string(PVInstanceLogDirectory) + "/" + applicationName + ".log";
    if (std::strchr(applicationName, '/') != nullptr) {
        std::fprintf(stderr, "Plover: no log file for an application named \"%s\"\n", applicationName);
        return -1;
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0640);
    if (fd < 0)
        std::fprintf(stderr, "Plover: cannot open %s for the messages of the instance being started (%s); they are lost\n",
                     path.c_str(), std::strerror(errno));
    return fd;
}

}  // namespace

bool PVAutoStartNameIsSafe(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '-') return false;
    const char* segment = name;
    for (;;) {
        const char* slash = std::strchr(segment, '/');
        size_t length = slash ? size_t(slash - segment) : std::strlen(segment);
        if (length == 0 || (length == 1 && segment[0] == '.') ||
            (length == 2 && segment[0] == '.' && segment[1] == '.'))
            return false;
        if (!slash) return true;
        segment = slash + 1;
    }
}

pid_t PVAutoStart(const char* version, const char* applicationName, const char* documentRoot, PV_request* request) {
    if (!PVAutoStartNameIsSafe(applicationName)) {
        // The name comes from the URL and becomes part of executable and directory paths.
        logPlover("WARN", "-- PVAutoStart : Refusing to autostart '%s': not a plain application path",
                  applicationName ? applicationName : "");
        return 0;
    }
    const char* slash = std::strrchr(applicationName, '/');
    std::string baseName = slash ? slash + 1 : applicationName;
    std::string argv0 = baseName;
    logPlover("INFO", "-- PVAutoStart : Trying to AutoStart: appName %s docRoot = %s", applicationName,
              documentRoot ? documentRoot : "");

    const char* sys = PVSystemDirectory;
    const char* exe = PVExecutablesDirectoryName;
    const char* base = baseName.c_str();
    std::string path, directory;
    bool found = false;

    auto tryExecutable = [&](const std::string& candidate) {
        logPlover("INFO", "-- PVAutoStart : Looking for %s", candidate.c_str());
        return isOwnerExecutableFile(candidate);
    };

    // 1. The application's own executable in the system directory.
    {
        std::string candidates[4];
        bool formed[4] = {
            formPath(&candidates[0], "%s/%s/%s.app/%s", sys, exe, applicationName, base),
            formPath(&candidates[1], "%s/%s/%s.debug/%s", sys, exe, applicationName, base),
            formPath(&candidates[2], "%s/%s/%s/%s", sys, exe, applicationName, base),
            formPath(&candidates[3], "%s/%s/%s", sys, exe, applicationName),
        };
        for (int i = 0; i < 4 && !found; ++i) {
            if (formed[i] && tryExecutable(candidates[i])) {
                path = candidates[i];
                directory = path.substr(0, path.rfind('/'));
                found = true;
            }
        }
    }
    // 2. The application's executable under the document root.
    if (!found && documentRoot) {
        const char* plover = PVApplicationsDirectoryName;
        struct {
            const char* file;
            const char* dir;
        } forms[] = {
            {"%s/%s/%s/%s.app/%s", "%s/%s/%s/%s.app"},
            {"%s/%s/%s/%s.debug/%s", "%s/%s/%s/%s.debug"},
        };
        for (auto& f : forms) {
            std::string candidate, dir;
            if (formPath(&candidate, f.file, documentRoot, plover, applicationName, base, base) &&
                formPath(&dir, f.dir, documentRoot, plover, applicationName, base) && tryExecutable(candidate)) {
                path = candidate;
                directory = dir;
                found = true;
                break;
            }
        }
        std::string candidate, dir;
        if (!found && formPath(&candidate, "%s/%s/%s/%s", documentRoot, plover, applicationName, base) &&
            formPath(&dir, "%s/%s/%s", documentRoot, plover, applicationName) && tryExecutable(candidate)) {
            path = candidate;
            directory = dir;
            found = true;
        }
    }
    // 3. A generic host, run in the application's directory.
    if (!found) {
        std::string names[2] = {PVSecondGenericHostName, PVGenericHostName};
        if (version && std::strlen(version) + 11 < 64)
            for (auto& n : names) n = n + "-" + version;
        for (const std::string& name : names) {
            std::string candidate;
            if (formPath(&candidate, "%s/%s/%s", sys, exe, name.c_str()) && tryExecutable(candidate)) {
                path = candidate;
                argv0 = name;
                found = true;
                break;
            }
        }
        if (!found) return 0;
        std::string dir;
        bool haveDirectory = false;
        if (documentRoot && formPath(&dir, "%s/%s/%s", documentRoot, PVApplicationsDirectoryName, applicationName)) {
            logPlover("INFO", "-- PVAutoStart : Looking for dir %s", dir.c_str());
            haveDirectory = isDirectory(dir);
        }
        if (!haveDirectory && formPath(&dir, "%s/%s/%s", sys, exe, applicationName)) {
            logPlover("INFO", "-- PVAutoStart : Looking for dir %s", dir.c_str());
            haveDirectory = isDirectory(dir);
        }
        if (!haveDirectory) {
            logPlover("WARN",
                      "-- PVAutoStart : Refusing to autostart %s. Could not find any %s directory in %s/%s/ or %s/%s/",
                      applicationName, applicationName, sys, exe, documentRoot ? documentRoot : "",
                      PVApplicationsDirectoryName);
            return 0;
        }
        if (!holdsApplication(dir)) {
            // A generic host started there would stay resident answering only error pages.
            logPlover("WARN",
                      "-- PVAutoStart : Refusing to autostart %s. %s holds no application (no Application.pvs, "
                      "no Main.pv)",
                      applicationName, dir.c_str());
            return 0;
        }
        directory = dir;
    }

    std::vector<const char*> argv{argv0.c_str()};
    if (documentRoot) {
        argv.push_back("-d");
        argv.push_back(documentRoot);
    }
    argv.push_back(applicationName);
    argv.push_back(nullptr);

    logPlover("INFO", "Starting app %s from path %s", path.c_str(), directory.c_str());
    pid_t child = ::fork();
    if (child < 0) {
        logPlover("WARN", "-- PVAutostart : Error \"%s\" occured while forking for %s from path %s",
                  std::strerror(errno), path.c_str(), directory.c_str());
        return 0;
    }
    if (child == 0) {
        // The instance outlives this request: it must not hold the HTTP server's pipes open, nor
        // share the gateway's session, or the server would wait for it or signal it. Its
        // messages go to its log file; when that cannot be opened, the web server's error log
        // (the gateway's standard error, still ours here) says so once.
        int log = openInstanceLog(applicationName);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(log >= 0 ? log : null, STDERR_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        if (log > STDERR_FILENO) ::close(log);
        if (request && request->closeInChild) ::close(request->descriptorToClose);
        // Nor any other descriptor of a long-running gateway: a web server's connection or
        // another request's instance socket kept open by the instance would never see its end.
        ::close_range(STDERR_FILENO + 1, ~0U, 0);
        ::setsid();
        ::signal(SIGALRM, SIG_DFL);
        if (::chdir(directory.c_str()) != 0)
            logPlover("WARN", "-- PVAutostart : Error \"%s\" occured while chdir to %s", std::strerror(errno),
                      directory.c_str());
        ::execv(path.c_str(), const_cast<char* const*>(argv.data()));
        logPlover("WARN", "-- PVAutostart : Error \"%s\" occured while starting %s from %s", std::strerror(errno),
                  path.c_str(), directory.c_str());
        ::_exit(127);
    }
    return child;
}

