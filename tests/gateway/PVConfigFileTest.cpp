/*
 * Tests the configuration lookups made in a Plover.conf read from the working directory.
 * PVGetPortFromConfigFile finds the port of one numbered instance on a given host, or -1.
 * PVServerAdaptorGetRandomHostNameAndPort draws one instance of an application at random. It
 * returns 1 when found, 2 when there is no file or no entry, and 0 for a bad name or a bad line,
 * and it hands back a host string the caller frees. The fixture moves into a fresh temporary
 * directory for each test and moves back afterwards.
 */
#include "gateway/PVConfigFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/gateway/PVGatewayTestSupport.h"

namespace {

// Runs each test in a directory holding the given Plover.conf (the gateway reads it from its
// working directory).
class PVConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // getcwd with a null buffer allocates one, which is freed once it has been copied.
        char* cwd = ::getcwd(nullptr, 0);
        previous_ = cwd;
        std::free(cwd);
        // The lookups read the file relative to the working directory, so each test must run
        // inside dir_.
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    // Returns to the directory that was current before SetUp.
    void TearDown() override { (void)!::chdir(previous_.c_str()); }
    void configure(const std::string& text) { dir_.write("Plover.conf", text); }

    static std::string localHost() {
        char name[256] = {0};
        ::gethostname(name, sizeof name - 1);
        return name;
    }

    PVTempDirectory dir_;
    std::string previous_;
};

}  // namespace

TEST_F(PVConfigFileTest, ExplicitInstanceMatchesTheWholeWordOnly) {
    // alpha must not match the alphabet line even though it is a prefix of it, because the host is
    // compared as a whole word.
    configure("Shop:2@alphabet 802\nShop:2@alpha 801\nShop:3@alpha 803\n");
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 2, "alpha"), 801);
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 2, "alphabet"), 802);
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 3, "alpha"), 803);
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 4, "alpha"), -1);
    // Without a host nothing matches, even an instance that is listed.
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 2, nullptr), -1) << "no host";
}

TEST_F(PVConfigFileTest, HostlessLineAnswersForThisMachineOnly) {
    // Lines without @host stand for this machine. They match its name or localhost in any letter
    // case, but no other host.
    configure("Shop:1 8001\nShop:2 8002\nShop:3@alpha 8003\nShop:1@beta 8101\n");
    struct Case {
        int number;
        std::string host;
        int port;
    } cases[] = {
        {1, localHost(), 8001}, {2, localHost(), 8002}, {1, "localhost", 8001}, {2, "LocalHost", 8002},
        {1, "beta", 8101},      {1, "alpha", -1},       {3, localHost(), -1},   {3, "alpha", 8003},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PVGetPortFromConfigFile("Shop", c.number, c.host.c_str()), c.port) << c.number << "@" << c.host;
}

TEST_F(PVConfigFileTest, ExplicitInstanceBadLineFails) {
    // The first matching line has a bad port, and the lookup fails with -1 rather than going on to
    // the valid line after it.
    configure("Shop:2@alpha eight\nShop:2@alpha 801\n");
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 2, "alpha"), -1);
}

TEST_F(PVConfigFileTest, ExplicitInstanceWithoutFile) {
    EXPECT_EQ(PVGetPortFromConfigFile("Shop", 2, "alpha"), -1);
}

TEST_F(PVConfigFileTest, LoadBalancingSingleCandidateGetsTheLocalHost) {
    configure("Blog:1 700\n\nShop:1 801\n");
    int number = -1, port = -1;
    char* host = nullptr;
    // Only Shop:1 matches. A hostless line yields this machine's name in a newly allocated string,
    // freed below.
    ASSERT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(port, 801);
    EXPECT_EQ(std::string(host), localHost());
    std::free(host);
}

TEST_F(PVConfigFileTest, LoadBalancingDrawsFromEveryCandidate) {
    configure("Shop:1 801\nShop:2@beta 802\nShopping:3 803\n");
    // The draw is seeded with the process id, so each child process draws afresh.
    std::set<std::string> seen;
    // Up to 24 children are forked, stopping once both Shop entries have been seen. Shopping:3
    // must never be drawn, because the name is matched whole.
    for (int i = 0; i < 24 && seen.size() < 2; ++i) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            int number = -1, port = -1;
            char* host = nullptr;
            int rc = PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port);
            // The child sends its result back through the pipe as text: rc, number, host and port.
            std::string s = std::to_string(rc) + " " + std::to_string(number) + " " + (host ? host : "-") + " " +
                            std::to_string(port);
            (void)!::write(fds[1], s.data(), s.size());
            ::_exit(0);
        }
        ::close(fds[1]);
        // The buffer is zeroed and one byte is held back, so whatever read returns is a terminated
        // string.
        char buffer[512] = {0};
        (void)!::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        ::waitpid(child, nullptr, 0);
        seen.insert(buffer);
    }
    std::set<std::string> expected = {"1 1 " + localHost() + " 801", "1 2 beta 802"};
    EXPECT_EQ(seen, expected);
}

TEST_F(PVConfigFileTest, LoadBalancingResults) {
    int number = -1, port = -1;
    char* host = nullptr;
    // 2 when there is no file or no line for the name; 0 for an empty or null name.
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 2) << "no file";
    configure("Blog:1 700\n");
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 2) << "not listed";
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort("", &number, &host, &port), 0) << "empty name";
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort(nullptr, &number, &host, &port), 0) << "no name";
    configure("Blog:1 700\nno colon here\nShop:1 801\n");
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 0)
        << "a line without a colon ends the lookup";
    configure("Shop:1 port\n");
    EXPECT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 0) << "bad line";
    // No call above succeeded, so no host string was handed back and host is still null.
    EXPECT_EQ(host, nullptr);
}

TEST_F(PVConfigFileTest, LoadBalancingKeepsAtMost256Candidates) {
    std::string text;
    // There are 300 candidates, each with its own host and a port of 1000 plus its number, so the
    // drawn number shows which line was chosen.
    for (int i = 0; i < 300; ++i) text += "Shop:" + std::to_string(i) + "@h" + std::to_string(i) + " " + std::to_string(1000 + i) + "\n";
    configure(text);
    int number = -1, port = -1;
    char* host = nullptr;
    ASSERT_EQ(PVServerAdaptorGetRandomHostNameAndPort("Shop", &number, &host, &port), 1);
    // Only the first 256 lines are kept, so the drawn number is below 256 and its host and port
    // come from the same line.
    EXPECT_LT(number, 256);
    EXPECT_EQ(port, 1000 + number);
    EXPECT_EQ(std::string(host), "h" + std::to_string(number));
    std::free(host);
}
