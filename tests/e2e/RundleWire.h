// Starting the Rundle under test in a sandbox, and talking to it the way the gateway does: one
// loopback connection per exchange, the request written whole, the answer read until the host
// closes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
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

// One exchange; the host may still be starting, so connecting is retried for a few seconds.
inline std::string talkToPort(int port, const std::string& request, const char* host = "127.0.0.1") {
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
