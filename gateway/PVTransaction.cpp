#include "gateway/PVTransaction.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Adaptor/PVURLParser.h"
#include "gateway/PVConfigFile.h"
#include "gateway/PVServerTmpConfig.h"
#include "gateway/PVSocketConnect.h"

namespace {

constexpr size_t kPathLimit = 1025;

bool localHostName(char (&buffer)[256]) {
    std::memset(buffer, 0, sizeof buffer);
    return ::gethostname(buffer, sizeof buffer - 1) == 0;
}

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

void unlockAndClose(int descriptor) {
    PVUnlock(descriptor);
    ::close(descriptor);
}

void unlockAndClose(FILE* registry) {
    PVUnlock(::fileno(registry));
    std::fclose(registry);
}

// Locks the registry and opens it as a read-write stream; nullptr (logged) on failure.
FILE* lockRegistry() {
    int fd = PVLockOrWait(PVRegistryPath);
    if (fd < 0) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot lock config.");
        return nullptr;
    }
    FILE* registry = ::fdopen(fd, "r+");
    if (!registry) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot fdopen.");
        unlockAndClose(fd);
        return nullptr;
    }
    return registry;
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

void PVReformatURL(const char* applicationName, int applicationNumber, const char* hostName, PV_request* request) {
    if (!request->requestLine) return;
    std::string line = *request->requestLine;
    size_t lastBlank = line.rfind(' ');
    size_t firstBlank = line.find(' ');
    if (lastBlank == std::string::npos || firstBlank == lastBlank) return;
    std::string protocol = line.substr(lastBlank + 1);
    line.resize(lastBlank);
    std::optional<std::string> query;
    if (line.compare(0, 3, "GET") == 0) {
        // The query starts at the first "?": a query may itself hold "?", and cutting at the
        // last one would hand the start of the query to the URL parser and lose it.
        if (size_t mark = line.find('?', firstBlank + 1); mark != std::string::npos) {
            query = line.substr(mark + 1);
            line.resize(mark);
        }
    }
    const char* text = line.c_str();
    const char* url = text + firstBlank + 1;
    PVURLComponents parsed;
    PVParseURL(&parsed, url);
    if (!parsed.applicationName.present()) return;

    char designation[2048];
    if (applicationNumber == -1)
        std::snprintf(designation, sizeof designation, "%s@%s", applicationName, hostName);
    else
        std::snprintf(designation, sizeof designation, "%s:%d@%s", applicationName, applicationNumber, hostName);

    std::string rewritten(text, size_t(parsed.applicationName.start - text));
    rewritten += designation;
    const char* urlEnd = text + line.size();
    if (parsed.pageName.present()) {
        rewritten.append("/").append(parsed.pageName.start, urlEnd);
    } else if (parsed.senderID.present()) {
        rewritten.append("$").append(parsed.senderID.start, urlEnd);
    }
    if (query) rewritten.append("?").append(*query);
    rewritten.append(" ").append(protocol);
    request->requestLine = std::move(rewritten);
}

PV_response* Transaction(const char* applicationName, int applicationNumber, int socket, const char* hostName,
                         int /*timeout*/, PV_request* request) {
    if (!hostName) {
        logPlover("WARN", "-- Transaction : Error, NULL host passed.");
        if (socket > 0) ::close(socket);
        return nullptr;
    }
    PVReformatURL(applicationName, applicationNumber, hostName, request);
    logPlover("INFO", "-- Transaction : new request line is: %s",
              request->requestLine ? request->requestLine->c_str() : "");
    if (socket <= 0) return nullptr;
    FILE* out = ::fdopen(socket, "w");
    if (!out) {
        logPlover("WARN", "-- Transaction : cannot fdopen on socket.");
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return nullptr;
    }
    PV_response* response = nullptr;
    FILE* in = nullptr;
    if (PVHTTPRequestSend(out, request) == 0) {
        int readSide = ::dup(socket);
        in = readSide >= 0 ? ::fdopen(readSide, "r") : nullptr;
        if (!in && readSide >= 0) ::close(readSide);
        if (in) response = PVHTTPResponseReceive(in);
    }
    if (response)
        logPlover("INFO", "-- Transaction : transaction successful");
    else
        logPlover("WARN", "-- Transaction : cannot send or receive request");
    ::shutdown(socket, SHUT_RDWR);
    std::fclose(out);
    if (in) std::fclose(in);
    return response;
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
        // share the gateway's session, or the server would wait for it or signal it.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        if (request && request->closeInChild) ::close(request->descriptorToClose);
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

PV_response* TransactionWithAutoStart(const char* version, const char* applicationName, int applicationNumber,
                                      const char* hostName, const char* documentRoot, int timeout,
                                      PV_request* request) {
    if (!applicationName) {
        logPlover("WARN", "-- TransactionWithAutoStart : appName or hostName is null");
        return nullptr;
    }
    char local[256];

    if (applicationNumber != -1) {
        const char* host = hostName;
        if (!host) {
            if (!localHostName(local)) {
                logPlover("INFO", "-- TransactionWithAutoStart : Error \"%s\" occured while gethostname().",
                          std::strerror(errno));
                return nullptr;
            }
            host = local;
        }
        int port = PVGetPortFromConfigFile(applicationName, applicationNumber, host);
        if (port < 1) return nullptr;
        logPlover("INFO", "-- PVTransaction : connecting to app %s on host %s with port %d", applicationName, host,
                  port);
        int socket = PVSocketConnectTo(host, port, timeout);
        if (socket < 0) {
            logPlover("WARN", "-- PVTransaction : Connection failed on port %d for %s:%d on host %s", port,
                      applicationName, applicationNumber, host);
            return nullptr;
        }
        return Transaction(applicationName, applicationNumber, socket, host, timeout, request);
    }

    int number = -1, port = -1;
    char* balancedHost = nullptr;
    switch (PVServerAdaptorGetRandomHostNameAndPort(applicationName, &number, &balancedHost, &port)) {
    case 0:
        logPlover("WARN", "-- TransactionWithAutoStart : Load balancing failed");
        return nullptr;
    case 1: {
        logPlover("INFO", "-- PVTransaction : connecting to app %s on host %s with port %d", applicationName,
                  balancedHost, port);
        int socket = PVSocketConnectTo(balancedHost, port, timeout);
        PV_response* response = nullptr;
        if (socket < 0)
            logPlover("WARN", "-- PVTransaction : Application '%s:%d@%s %d' listed in configuration file is not listening.",
                      applicationName, number, balancedHost, port);
        else
            response = Transaction(applicationName, number, socket, balancedHost, timeout, request);
        std::free(balancedHost);
        return response;
    }
    default:
        break;
    }

    // Not in the configuration file: the registry, and if need be a new instance on this host.
    if (!localHostName(local)) {
        logPlover("INFO", "-- TransactionWithAutoStart : Error \"%s\" occured while gethostname().",
                  std::strerror(errno));
        return nullptr;
    }
    if (hostName && ::strcasecmp(hostName, local) != 0 && ::strcasecmp(hostName, "localhost") != 0) {
        logPlover("INFO", "-- TransactionWithAutoStart : Cannot autostart on another host than server host.");
        return nullptr;
    }
    const char* host = hostName ? hostName : local;

    FILE* registry = lockRegistry();
    if (!registry) return nullptr;
    int status = -1;
    int socket = PVGetSocketFromPortInTMPConfig(registry, applicationName, host, -1, &status);
    if (status < 0) {
        logPlover("WARN", "-- TransactionWithAutoStart : Error occured while looking for port for %s in tmp config %s.",
                  applicationName, PVRegistryPath);
        unlockAndClose(registry);
        return nullptr;
    }
    if (status == 1) {
        unlockAndClose(registry);
        return Transaction(applicationName, -1, socket, host, timeout, request);
    }

    int startLock = PVLockOrFail(PVAutoStartLockPath);
    if (startLock < 0) {
        logPlover("WARN", "-- TransactionWithAutoStart : cannot lock autostart file %s", PVAutoStartLockPath);
        unlockAndClose(registry);
        return nullptr;
    }
    logPlover("INFO", "-- TransactionWithAutoStart : Autostarting app:%s on host %s", applicationName, host);
    unlockAndClose(registry);

    pid_t started = PVAutoStart(version, applicationName, documentRoot, request);
    if (started < 1) {
        logPlover("WARN", "-- TransactionWithAutoStart : Bailing out of autostart.");
        unlockAndClose(startLock);
        return nullptr;
    }
    logPlover("INFO", "-- TransactionWithAutoStart : started process %d. Synchronizing...", int(started));

    int waits = 0;
    do {
        ::sleep(1);
        if (++waits > timeout) {
            logPlover("WARN",
                      "-- TransactionWithAutoStart : exceeded timeout while waiting for autostarted application to come up\n");
            unlockAndClose(startLock);
            return nullptr;
        }
        // An instance that has already ended will never register; waiting out the time-out
        // would only keep the browser (and the auto-start lock) hanging.
        if (::waitpid(started, nullptr, WNOHANG) == started) {
            logPlover("WARN", "-- TransactionWithAutoStart : autostarted process %d ended before registering",
                      int(started));
            unlockAndClose(startLock);
            return nullptr;
        }
        int fd = PVLockOrWait(PVRegistryPath);
        if (fd < 0) {
            logPlover("WARN", "-- TransactionWithAutoStart : cannot lock config.");
            unlockAndClose(startLock);
            return nullptr;
        }
        registry = ::fdopen(fd, "r+");
        if (!registry) {
            logPlover("WARN", "-- TransactionWithAutoStart : cannot fdopen.");
            unlockAndClose(fd);
            unlockAndClose(startLock);
            return nullptr;
        }
        socket = PVGetSocketFromPortInTMPConfig(registry, applicationName, host, int(started), &status);
        unlockAndClose(registry);
        if (status < 0) {
            logPlover("WARN",
                      "-- TransactionWithAutoStart : Error occured while looking for port for %s in tmp config %s.",
                      applicationName, PVRegistryPath);
            unlockAndClose(startLock);
            return nullptr;
        }
    } while (status != 1);
    unlockAndClose(startLock);
    return Transaction(applicationName, -1, socket, host, timeout, request);
}
