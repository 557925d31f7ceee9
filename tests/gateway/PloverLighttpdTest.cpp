// The gateway behind a real HTTP server: lighttpd configured from the demo's template runs
// Plover as a CGI program; a fake instance answers. This checks what the unit tests cannot:
// the CGI environment lighttpd really provides (the document root derived from
// PATH_TRANSLATED, the status line, the body).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/gateway/PVGatewayTestSupport.h"
#include "tests/gateway/PVServedFiles.h"

#if defined(PLOVER_GATEWAY)

namespace {

// Each test gets a fresh temporary directory holding a copy of the gateway at
// htdocs/cgi-bin/Plover and a lighttpd on a free port that runs it as a CGI program; SetUp returns
// only once that server answers.
class PloverLighttpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        if (::access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
        ::unlink(PVRegistryPath);
        htdocs_ = root_.path() + "/htdocs";
        // The gateway binary is copied, not linked, into the CGI directory the configuration
        // serves, so lighttpd runs it from under the document root.
        ASSERT_EQ(std::system(("mkdir -p '" + htdocs_ + "/cgi-bin' && cp '" PLOVER_GATEWAY "' '" + htdocs_ +
                               "/cgi-bin/Plover'")
                                  .c_str()),
                  0);
        std::ifstream in(PLOVER_SOURCE_DIR "/examples/lighttpd/lighttpd.conf.in");
        std::stringstream text;
        text << in.rdbuf();
        port_ = pvFreePort();
        std::string conf = text.str();
        // Each placeholder in the template is replaced; the user and extra lines become empty, so
        // nothing else is added to the configuration.
        conf = pvReplaceAll(conf, "@DOCROOT@", htdocs_);
        conf = pvReplaceAll(conf, "@PORT@", std::to_string(port_));
        conf = pvReplaceAll(conf, "@RUNDIR@", root_.path());
        conf = pvReplaceAll(pvReplaceAll(conf, "@USERLINES@", ""), "@EXTRA@", "");
        root_.write("lighttpd.conf", conf);
        // The child sends its output to /dev/null and execs lighttpd with -D, which keeps it in
        // the foreground, so server_ is the server itself and TearDown's SIGTERM and waitpid reach
        // it.
        server_ = ::fork();
        if (server_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", (root_.path() + "/lighttpd.conf").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls up to 100 times at 50 ms, about five seconds; any non-empty answer to "/" counts
        // as started, even an error page.
        for (int i = 0; i < 100; ++i) {
            if (!pvHTTPGet(port_, "/").empty()) return;
            ::usleep(50 * 1000);
        }
        // The server's error log is put in the failure message so a bad configuration shows why it
        // did not start.
        FAIL() << "lighttpd did not start: " << pvSlurp(root_.path() + "/lighttpd-error.log");
    }
    void TearDown() override {
        // server_ stays -1 when SetUp was skipped before the fork; kill(-1, SIGTERM) would signal
        // every process this one may signal, hence the check.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
    }

    PVTempDirectory root_;
    std::string htdocs_;
    int port_ = 0;
    pid_t server_ = -1;
};

// The buffer is zeroed and one byte short of its size is passed, so the name stays terminated even
// if it is truncated.
std::string localHost() {
    char name[256] = {0};
    ::gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

TEST_F(PloverLighttpdTest, PageIsRelayedWithTheDocumentRootOfTheServer) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    std::string answer = pvHTTPGet(port_, "/cgi-bin/Plover/Shop/Main.pv?a=1&b=2");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.0 200 OK") << answer;
    EXPECT_EQ(pvBody(answer), "<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The gateway relays a GET as a POST with the query string as the body, and puts "@" and the
    // host name after the application name: "/Shop/Main.pv?a=1&b=2" arrives as "POST
    // /cgi-bin/Plover/Shop@<host>/Main.pv" with content "a=1&b=2".
    EXPECT_EQ(requests[0].requestLine, "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
    EXPECT_EQ(requests[0].content, "a=1&b=2");
    ASSERT_NE(requests[0].header("x-plover-documentroot"), nullptr);
    EXPECT_EQ(*requests[0].header("x-plover-documentroot"), htdocs_);
    ASSERT_NE(requests[0].header("user-agent"), nullptr);
    EXPECT_EQ(*requests[0].header("user-agent"), "plover-test");
}

TEST_F(PloverLighttpdTest, StatusOfTheInstanceBecomesTheHTTPStatus) {
    // The fake instance answers with this raw response, so the 404 and the four-byte body "nope"
    // must both come through lighttpd unchanged.
    PVFakeInstance instance("HTTP/1.0 404 Not Found\ncontent-type: text/html\ncontent-length: 4\n\nnope");
    instance.registerAs("Shop");
    std::string answer = pvHTTPGet(port_, "/cgi-bin/Plover/Shop/Missing.pv");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 404") << answer;
    EXPECT_EQ(pvBody(answer), "nope");
}

TEST_F(PloverLighttpdTest, UnknownApplicationGetsTheErrorPageWithNotFound) {
    std::string answer = pvHTTPGet(port_, "/cgi-bin/Plover/Nobody/Main.pv");
    // SetUp removed the registry, so no instance named Nobody can be found and the gateway's fixed
    // error page is returned with 404.
    EXPECT_EQ(answer.substr(0, 22), "HTTP/1.0 404 Not Found") << answer;
    EXPECT_EQ(pvBody(answer), "<html><body><strong>Did not receive any response from application.</strong></body></html>\n");
}

TEST_F(PloverLighttpdTest, OnlyTheApplicationsPublicFilesAreServed) {
    pvExpectOnlyPublicFilesServed(htdocs_, [&](const std::string& path) { return pvHTTPGet(port_, path); });
}

#if defined(PLOVER_RUNDLE)

// The demo's example application behind lighttpd, reached the way a browser reaches it: the
// gateway starts the real host from the application directory on the first request.
TEST_F(PloverLighttpdTest, ExampleApplicationAnswersABrowserGetAndAFormPost) {
    if (std::system("command -v curl >/dev/null") != 0) GTEST_SKIP() << "curl is not installed";
    // Started instances leave the gateway's process tree; adopt them so they can be reaped.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ASSERT_EQ(std::system(("cp -r '" PLOVER_SOURCE_DIR "/examples/Plover' '" + htdocs_ + "/Plover' && cp '" PLOVER_RUNDLE
                           "' '" + htdocs_ + "/Plover/Hello/Hello'")
                              .c_str()),
              0);
    // The URL is left with an open quote; each use appends the closing "'" so options can go in
    // front of it on the shell command line.
    std::string url = "'http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/Plover/Hello/Main.pv";

    std::string page = pvCurl("-H 'Accept: text/html' -A 'Mozilla/5.0 (X11; Linux x86_64)' " + url + "'");
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK") << page;
    EXPECT_NE(page.find("<title>Plover demo</title>"), std::string::npos) << page;
    // The banner's image text comes from the application object through a key path.
    EXPECT_NE(page.find("<img  ALT=Hello TITLE=Hello SRC=\"/Plover/Hello/Banner.pv/logo.gif\">"), std::string::npos)
        << page;

    // -d makes curl send a form-encoded POST body.
    std::string posted = pvCurl("-d 'name=Ann&note=a+b' " + url + "'");
    EXPECT_EQ(posted.substr(0, 15), "HTTP/1.1 200 OK") << posted;
    EXPECT_NE(posted.find("<title>Plover demo</title>"), std::string::npos) << posted;

    // Instances started by the gateway outlive lighttpd, so they are stopped here.
    pvStopRegisteredInstances();
}
#endif

#endif
