// The real gateway in front of the host: the gateway auto-starts the test host from the
// application directory, then finds it through the registry. The test host answers with its
// test page application under the program name RundleTestPage.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "tests/gateway/PVGatewayTestSupport.h"

#if defined(PLOVER_GATEWAY) && defined(PLOVER_TEST_HOST)

namespace {

// The gateway's answer as a CGI program; with `withErrors`, what it writes on its standard error
// (the web server's error log) comes with it.
std::string runPlover(const std::string& root, const std::string& method, const std::string& pathInfo,
                      const std::string& query, const std::string& body, bool withErrors = false) {
    return pvCommandOutput("cd '" + root + "' && env -i REQUEST_METHOD=" + method +
                           " SERVER_PROTOCOL=HTTP/1.0 SCRIPT_NAME=/cgi-bin/Plover PATH_INFO='" + pathInfo +
                           "' PATH_TRANSLATED='" + root + pathInfo + "' QUERY_STRING='" + query +
                           "' CONTENT_LENGTH=" + std::to_string(body.size()) +
                           " CONTENT_TYPE=application/x-www-form-urlencoded " PLOVER_GATEWAY +
                           (withErrors ? " 2>&1" : "") + " <<'EOF'\n" + body + "\nEOF\n");
}

class PloverRundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        ::unlink(PVRegistryPath);
        ::unlink(PVAutoStartLockPath);
        // Started instances leave the gateway's process tree; adopt them so they can be reaped.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::string dir = root_.path() + "/Plover/RundleTestPage";
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp '" PLOVER_TEST_HOST "' '" + dir + "/RundleTestPage'").c_str()), 0);
    }
    void TearDown() override {
        pvStopRegisteredInstances();
    }
    PVTempDirectory root_;
};

}  // namespace

TEST_F(PloverRundleTest, AutoStartedHostAnswersAndIsReused) {
    std::string first = runPlover(root_.path(), "GET", "/RundleTestPage/Echo.pv", "a=1&b=2", "");
    ASSERT_EQ(first.substr(0, 15), "Status: 200 OK\n") << first;
    EXPECT_NE(first.find("\nform a: 1\nform b: 2\n"), std::string::npos) << first;
    EXPECT_NE(first.find("document-root: " + root_.path() + "\n"), std::string::npos) << first;

    std::string page = runPlover(root_.path(), "GET", "/RundleTestPage/Main.pv", "", "");
    EXPECT_NE(page.find("content-length: 2048\n"), std::string::npos) << page;
    EXPECT_EQ(page.size() - page.find("\n\n") - 2, 2048u);

    std::string posted = runPlover(root_.path(), "POST", "/RundleTestPage/Echo.pv", "", "name=Ann");
    EXPECT_NE(posted.find("\nform name: Ann\n"), std::string::npos) << posted;

    // One instance served all three.
    FILE* f = std::fopen(PVRegistryPath, "r");
    ASSERT_NE(f, nullptr);
    PVRegistryRecord r;
    int live = 0;
    while (PVRegistryReadRecord(f, &r)) live += r.pid > 0;
    std::fclose(f);
    EXPECT_EQ(live, 1);
}

TEST_F(PloverRundleTest, AutoStartedInstanceWritesItsMessagesToItsLogFile) {
    const std::string log = std::string(PVInstanceLogDirectory) + "/RundleTestPage.log";
    ::mkdir(PVInstanceLogDirectory, 0755);
    ::unlink(log.c_str());
    std::string first = runPlover(root_.path(), "GET", "/RundleTestPage/Echo.pv", "", "");
    ASSERT_EQ(first.substr(0, 15), "Status: 200 OK\n") << first;
    // The test application raises out of its request handling on this page; the host says so
    // on its standard error.
    runPlover(root_.path(), "GET", "/RundleTestPage/Raise.pv", "", "");
    struct stat info;
    ASSERT_EQ(::stat(log.c_str(), &info), 0) << "no " << log;
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::string text;
    for (int i = 0; i < 50 && text.find("Raised in returning response") == std::string::npos; ++i) {
        ::usleep(20 * 1000);
        text = pvSlurp(log);
    }
    EXPECT_NE(text.find("Raised in returning response"), std::string::npos) << text;
}

TEST_F(PloverRundleTest, WithoutItsLogFileTheInstanceStartsAndTheWebServerIsTold) {
    // Something that cannot be opened for writing stands where the log file would be.
    const std::string log = std::string(PVInstanceLogDirectory) + "/RundleTestPage.log";
    ::mkdir(PVInstanceLogDirectory, 0755);
    ::unlink(log.c_str());
    ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
    std::string out = runPlover(root_.path(), "GET", "/RundleTestPage/Echo.pv", "", "", true);
    ::rmdir(log.c_str());
    EXPECT_NE(out.find("Plover: cannot open /var/log/plover/RundleTestPage.log"), std::string::npos) << out;
    EXPECT_NE(out.find("Status: 200 OK"), std::string::npos) << out;
}

#endif
