// Starting the Rundle under test in a sandbox, and talking to it the way the gateway does: one
// loopback connection per exchange, the request written whole, the answer read until the host
// closes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/PVTestMounts.h"

// Starts the test host (or `executable`, such as the shipped Rundle) with the given argument vector (argument 0
// chooses its mode) in a private mount namespace whose /tmp is `sandbox` and whose other fixed
// paths are directories under `sandbox`/fixed (PVIsolateFixedPaths), its standard error
// going to `errPath`. Answers the child's process id.
inline pid_t startSandboxedRundle(const std::string& sandbox, const std::string& errPath,
                                  std::vector<std::string> args, const char* executable = PLOVER_TEST_HOST) {
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        if (unshare(CLONE_NEWNS) != 0) _exit(120);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
        if (!PVIsolateFixedPaths(sandbox.c_str())) _exit(122);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(executable, argv.data());
        _exit(123);
    }
    return pid;
}

// A loopback port nothing listens on right now.
inline int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// A connected socket, or -1 when nothing accepts on the port.
inline int connectTo(int port, const char* host = "127.0.0.1") {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host, &address.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    return -1;
}

// Everything the peer sends until it closes the connection. The guard only keeps a host that
// never answers from hanging the test run; it measures nothing.
inline std::string readUntilClosed(int fd) {
    timeval guard{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    std::string answer;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
    // A reset (the host closed with part of the request unread) is a close like any other.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) answer += "(no answer within the guard time)";
    return answer;
}

// One exchange with a host that is already up, guarded against a host that never answers.
inline std::string guardedExchange(int port, const std::string& request) {
    int fd = connectTo(port);
    if (fd < 0) return "(no connection)";
    // A host that drops the connection part way through the request answers nothing, and the
    // rest of the request is simply not sent.
    for (size_t done = 0; done < request.size();) {
        ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::string answer = readUntilClosed(fd);
    close(fd);
    return answer;
}

// One exchange, the answer exactly as the host wrote it; the host may still be starting, so
// connecting is retried for a few seconds.
inline std::string talkToPortRaw(int port, const std::string& request, const char* host = "127.0.0.1") {
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = connectTo(port, host);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) {
        ADD_FAILURE() << "cannot connect to " << port;
        return "(no connection)";
    }
    size_t done = 0;
    while (done < request.size()) {
        ssize_t n = write(fd, request.data() + done, request.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer;
}

// The cookies a browser would hold for each host address, name -> value. As a browser's, they
// are the host's whatever its port: an instance started again on another port still gets them.
inline std::map<std::string, std::map<std::string, std::string>>& cookieJars() {
    static std::map<std::string, std::map<std::string, std::string>> jars;
    return jars;
}

// The "set-cookie" lines of an answer's head, each as "name=value; attributes".
inline std::vector<std::string> setCookieLines(const std::string& answer) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < answer.size();) {
        size_t end = answer.find('\n', at);
        if (end == std::string::npos) end = answer.size();
        std::string line = answer.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        std::string lower = line.substr(0, 11);
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (lower == "set-cookie:") lines.push_back(line.substr(line.find_first_not_of(' ', 11)));
        at = end + 1;
    }
    return lines;
}

// The answer without the head lines that give the browser its binding cookie ("Plover-…"),
// which carry a secret no two runs share.
inline std::string withoutBindingCookie(std::string answer) {
    size_t head = answer.find("\n\n");
    if (head == std::string::npos) head = answer.find("\r\n\r\n");
    for (size_t at = answer.find("\nset-cookie: Plover-"); at != std::string::npos && at < head;
         at = answer.find("\nset-cookie: Plover-", at)) {
        size_t end = answer.find('\n', at + 1);
        answer.erase(at, end - at);
        head -= end - at;
    }
    return answer;
}

// One exchange as a browser has it: the cookies the host address was given go with the request
// (unless it names its own), those the answer sets are kept, and the binding cookie's line is
// left out of the answer returned.
inline std::string talkToPort(int port, const std::string& request, const char* host = "127.0.0.1") {
    std::map<std::string, std::string>& jar = cookieJars()[host];
    std::string sent = request;
    size_t firstLine = sent.find('\n');
    if (!jar.empty() && firstLine != std::string::npos && sent.find("\ncookie:") == std::string::npos) {
        std::string cookie = "cookie: ";
        for (const auto& [name, value] : jar) cookie += (cookie.size() > 8 ? "; " : "") + name + "=" + value;
        sent.insert(firstLine + 1, cookie + "\n");
    }
    std::string answer = talkToPortRaw(port, sent, host);
    for (const std::string& line : setCookieLines(answer)) {
        std::string pair = line.substr(0, line.find(';'));
        size_t equals = pair.find('=');
        if (equals != std::string::npos) jar[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return withoutBindingCookie(answer);
}
