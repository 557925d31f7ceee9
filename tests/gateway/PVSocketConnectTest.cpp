#include "gateway/PVSocketConnect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/gateway/PVGatewayTestSupport.h"

namespace {

// A loopback listener whose queue holds one connection (listen backlog 0); -1 on failure.
int listenerWithQueueOfOne(int* port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listener);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return listener;
}

}  // namespace

TEST(PVSocketConnectTo, ConnectsToAListener) {
    PVFakeInstance instance;
    int fd = PVSocketConnectTo("localhost", instance.port(), 5);
    ASSERT_GE(fd, 0);
    ::close(fd);
    fd = PVSocketConnectTo("127.0.0.1", instance.port(), 5);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

TEST(PVSocketConnectTo, Failures) {
    int port;
    {
        PVFakeInstance gone;
        port = gone.port();
    }
    EXPECT_EQ(PVSocketConnectTo("localhost", port, 5), -1) << "nobody listens";
    EXPECT_EQ(PVSocketConnectTo("no-such-host.invalid", 80, 5), -2);
    EXPECT_EQ(PVSocketConnectTo(nullptr, 80, 5), -2);
}

TEST(PVSocketConnectTo, TimesOutWhenTheListenQueueIsFull) {
    // A listener that never accepts and whose queue is full drops further connection attempts
    // silently, so only the time-out ends the attempt.
    int port = 0;
    const int listener = listenerWithQueueOfOne(&port);
    ASSERT_GE(listener, 0);
    std::vector<int> queued;
    int fd;
    while ((fd = PVSocketConnectTo("127.0.0.1", port, 1)) >= 0) {
        queued.push_back(fd);
        ASSERT_LT(queued.size(), 64u) << "the queue never filled";
    }
    EXPECT_EQ(fd, -1);
    EXPECT_GE(queued.size(), 1u);
    for (int q : queued) ::close(q);
    ::close(listener);
}

TEST(PVSocketConnectTo, ConnectsOnceAFullListenQueueHasRoom) {
    // Queue of one entry, taken by the first connection: the second attempt finds it full.
    int port = 0;
    const int listener = listenerWithQueueOfOne(&port);
    ASSERT_GE(listener, 0);
    int first = PVSocketConnectTo("127.0.0.1", port, 5);
    ASSERT_GE(first, 0);

    int second = -1;
    std::thread waiting([&] { second = PVSocketConnectTo("127.0.0.1", port, 60); });
    // Give the second attempt the chance to meet the full queue before room is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int served = ::accept(listener, nullptr, nullptr);
    waiting.join();
    ASSERT_GE(second, 0);
    // Callers wrap the connection in blocking streams.
    EXPECT_EQ(::fcntl(second, F_GETFL) & O_NONBLOCK, 0);
    for (int fd : {first, second, served, listener}) ::close(fd);
}
