// Shared fixtures of the gateway tests: a private /tmp for the whole test process, a fake
// application instance that speaks the wire protocol, and a runner for the real Plover binary
// with a CGI environment.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "tests/PVTestMounts.h"

// The registry, the auto-start lock and the log switch are fixed paths under /tmp, and the
// system directory, the keys and databases and the logs are fixed too. Each test process (ctest
// runs one per test) gets its own mount namespace with empty tmpfs on every one of them
// (PVIsolateFixedPaths), so tests neither see nor disturb each other or the machine.
class PVPrivatePaths : public ::testing::Environment {
public:
    static bool& available() {
        static bool value = false;
        return value;
    }
    void SetUp() override {
        // A fake instance started by a test's auto-start shares that test's paths.
        if (std::getenv("PLOVER_TEST_FAKE_INSTANCE")) {
            available() = true;
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !PVIsolateFixedPaths(nullptr))
            return;
        available() = true;
    }
};

inline ::testing::Environment* const pvPrivatePathsEnvironment =
    ::testing::AddGlobalTestEnvironment(new PVPrivatePaths);

#define PV_REQUIRE_PRIVATE_PATHS()                                                  \
    do {                                                                            \
        if (!PVPrivatePaths::available()) GTEST_SKIP() << "needs a private /tmp (root)"; \
    } while (0)

// A TCP socket listening on 127.0.0.1 at a port the system chooses (set in *port).
inline int pvLoopbackListener(int backlog, int* port, int flags = SOCK_CLOEXEC) {
    int listener = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, backlog);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return listener;
}

// A connection to 127.0.0.1:`port`; -1 when it is refused.
inline int pvConnectLoopback(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    return -1;
}

// Whether `pid` is gone or a zombie, whose descriptors the kernel has closed.
inline bool pvProcessHasEnded(pid_t pid) {
    std::string line;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char b[1024];
        if (std::fgets(b, sizeof b, f)) line = b;
        std::fclose(f);
    }
    if (line.empty()) return true;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A request as the fake instance received it.
struct PVReceivedRequest {
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;  // names as sent
    std::string content;

    const std::string* header(const std::string& name) const {
        for (const auto& h : headers)
            if (h.first == name) return &h.second;
        return nullptr;
    }
};

// Speaks the instance side of the wire protocol on 127.0.0.1, one connection at a time, and
// answers every request with `reply` (exact bytes).
class PVFakeInstance {
public:
    explicit PVFakeInstance(std::string reply = defaultReply()) : reply_(std::move(reply)) {
        listener_ = pvLoopbackListener(16, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PVFakeInstance() { stop(); }

    static std::string defaultReply() {
        return "HTTP/1.0 200 Harth Plover\ncontent-type: text/html\ncontent-length: 11\n\n<p>fake</p>";
    }

    int port() const { return port_; }

    void stop() {
        if (stopping_.exchange(true)) return;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }

    std::vector<PVReceivedRequest> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // Records this instance in the registry under `name` with `pid` (default: this process).
    void registerAs(const std::string& name, int pid = int(::getpid())) const {
        int fd = PVLockOrWait(PVRegistryPath);
        FILE* f = ::fdopen(fd, "r+");
        PVRecordPortInTMPConfig(f, name.c_str(), port_, pid);
        std::fclose(f);
    }

private:
    static bool readLine(int fd, std::string* line) {
        line->clear();
        char c;
        while (true) {
            ssize_t n = ::read(fd, &c, 1);
            if (n <= 0) return !line->empty();
            if (c == '\n') return true;
            line->push_back(c);
        }
    }

    void serve() {
        while (!stopping_) {
            int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            PVReceivedRequest r;
            bool ok = readLine(c, &r.requestLine);
            std::string line;
            long length = 0;
            while (ok && readLine(c, &line) && !line.empty()) {
                size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                r.headers.emplace_back(line.substr(0, colon), value);
                if (line.substr(0, colon) == "content-length") length = std::atol(value.c_str());
            }
            while (ok && long(r.content.size()) < length) {
                char buffer[4096];
                ssize_t n = ::read(c, buffer, std::min(sizeof buffer, size_t(length - long(r.content.size()))));
                if (n <= 0) break;
                r.content.append(buffer, size_t(n));
            }
            if (ok) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(r);
                }
                (void)!::write(c, reply_.data(), reply_.size());
            }
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<PVReceivedRequest> requests_;
};

// A listener whose accept queue is full: further connection requests go unanswered, as with
// an instance busy with one slow request and a queue of others.
class PVFullListener {
public:
    PVFullListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 0);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            clients_.push_back(c);
        }
        ::usleep(100 * 1000);
    }
    ~PVFullListener() {
        for (int c : clients_) ::close(c);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

// Helpers for tests that talk HTTP to a real web server on 127.0.0.1.
inline int pvFreePort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Everything that arrives on the connection until the other side closes it; closes it then.
inline std::string pvReadToTheEnd(int s) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(s, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    ::close(s);
    return all;
}

// One HTTP/1.0 exchange; empty when nothing answers.
inline std::string pvHTTPGet(int port, const std::string& target) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return "";
    }
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: plover-test\r\n\r\n";
    (void)!::write(s, request.data(), request.size());
    return pvReadToTheEnd(s);
}

inline std::string pvReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

inline std::string pvBody(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// What a shell command writes on its standard output.
inline std::string pvCommandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
        ::pclose(p);
    }
    return out;
}

// curl's output (-s -i, 30 s at most) for the given arguments.
inline std::string pvCurl(const std::string& arguments) { return pvCommandOutput("curl -s -i -m 30 " + arguments); }

// A directory removed with everything in it at the end of the scope.
class PVTempDirectory {
public:
    PVTempDirectory() {
        char pattern[] = "/tmp/pvgateway-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~PVTempDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

    void write(const std::string& relative, const std::string& content, mode_t mode = 0644) const {
        std::string full = path_ + "/" + relative;
        std::system(("mkdir -p \"$(dirname '" + full + "')\"").c_str());
        FILE* f = std::fopen(full.c_str(), "w");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        ::chmod(full.c_str(), mode);
    }

private:
    std::string path_;
};

inline std::string pvSlurp(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        std::fclose(f);
    }
    return s;
}

// Stops and reaps every instance the registry records (the tests' auto-started instances are
// adopted children, so they can be waited for).
inline void pvStopRegisteredInstances() {
    if (FILE* f = std::fopen(PVRegistryPath, "r")) {
        PVRegistryRecord r;
        while (PVRegistryReadRecord(f, &r))
            if (r.pid > 0 && r.pid != ::getpid()) {  // fake instances run inside the test
                ::kill(r.pid, SIGTERM);
                ::waitpid(r.pid, nullptr, 0);
            }
        std::fclose(f);
    }
}
