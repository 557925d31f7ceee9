/*
 * Exercises three socket helpers. PVGetServerSocket opens a listener, with port 0 letting the
 * system choose. PVGetPortFromSocket reads back the bound port. PVAcceptSocket takes one pending
 * connection. Errors come back as -1, with a "PVSocket -- " line on stderr that carries the system
 * error text.
 */
#include "PVF/ApplicationAdaptor/PVSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST(PVSocket, ListenOnSystemChosenPortAndAccept) {
    int listening = PVGetServerSocket(0, 1000, 4);
    ASSERT_GE(listening, 0);
    int port = PVGetPortFromSocket(listening);
    ASSERT_GT(port, 0);

    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The client connects to the loopback address on the port read back, and the byte sent proves
    // the accepted descriptor is the other end.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int connection = PVAcceptSocket(listening);
    ASSERT_GE(connection, 0);
    ASSERT_EQ(write(client, "x", 1), 1);
    char c = 0;
    ASSERT_EQ(read(connection, &c, 1), 1);
    EXPECT_EQ(c, 'x');

    // The port is taken now: a second listener cannot bind it.
    testing::internal::CaptureStderr();
    // Binding the same port while the first listener holds it fails.
    EXPECT_EQ(PVGetServerSocket(port, 1000, 4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("PVSocket -- Socket binding error: ", 0), 0u);
    close(client);
    close(connection);
    close(listening);
}

TEST(PVSocket, Failures) {
    testing::internal::CaptureStderr();
    // 70000 is beyond the 16-bit port range and -2 is negative, so both fail at binding with the
    // "Invalid argument" text.
    EXPECT_EQ(PVGetServerSocket(70000, 1000, 4), -1);
    EXPECT_EQ(PVGetServerSocket(-2, 1000, 4), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PVSocket -- Socket binding error: Invalid argument\nPVSocket -- Socket binding error: Invalid argument\n");
    EXPECT_EQ(PVGetPortFromSocket(-1), -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PVAcceptSocket(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PVSocket -- Accept socket failed: Bad file descriptor\n");
}

}  // namespace
