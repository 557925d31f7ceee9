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

#if defined(PLOVER_GATEWAY)

namespace {

int freePort() {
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

// One HTTP/1.0 exchange; empty when nothing answers.
std::string httpGet(int port, const std::string& target) {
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
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(s, buffer, sizeof buffer)) > 0) answer.append(buffer, size_t(n));
    ::close(s);
    return answer;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string body(const std::string& answer) {
    size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

class PloverLighttpdTest : public ::testing::Test {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        if (::access("/usr/sbin/lighttpd", X_OK) != 0) GTEST_SKIP() << "lighttpd is not installed";
        ::unlink(PVRegistryPath);
        htdocs_ = root_.path() + "/htdocs";
        ASSERT_EQ(std::system(("mkdir -p '" + htdocs_ + "/cgi-bin' && cp '" PLOVER_GATEWAY "' '" + htdocs_ +
                               "/cgi-bin/Plover'")
                                  .c_str()),
                  0);
        std::ifstream in(PLOVER_SOURCE_DIR "/examples/lighttpd/lighttpd.conf.in");
        std::stringstream text;
        text << in.rdbuf();
        port_ = freePort();
        std::string conf = text.str();
        conf = replaceAll(conf, "@DOCROOT@", htdocs_);
        conf = replaceAll(conf, "@PORT@", std::to_string(port_));
        conf = replaceAll(conf, "@RUNDIR@", root_.path());
        conf = replaceAll(replaceAll(conf, "@USERLINES@", ""), "@EXTRA@", "");
        root_.write("lighttpd.conf", conf);
        server_ = ::fork();
        if (server_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", (root_.path() + "/lighttpd.conf").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (!httpGet(port_, "/").empty()) return;
            ::usleep(50 * 1000);
        }
        FAIL() << "lighttpd did not start: " << pvSlurp(root_.path() + "/lighttpd-error.log");
    }
    void TearDown() override {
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

std::string localHost() {
    char name[256] = {0};
    ::gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace

TEST_F(PloverLighttpdTest, PageIsRelayedWithTheDocumentRootOfTheServer) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    std::string answer = httpGet(port_, "/cgi-bin/Plover/Shop/Main.pv?a=1&b=2");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.0 200 OK") << answer;
    EXPECT_EQ(body(answer), "<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
    EXPECT_EQ(requests[0].content, "a=1&b=2");
    ASSERT_NE(requests[0].header("x-plover-documentroot"), nullptr);
    EXPECT_EQ(*requests[0].header("x-plover-documentroot"), htdocs_);
    ASSERT_NE(requests[0].header("user-agent"), nullptr);
    EXPECT_EQ(*requests[0].header("user-agent"), "plover-test");
}

TEST_F(PloverLighttpdTest, StatusOfTheInstanceBecomesTheHTTPStatus) {
    PVFakeInstance instance("HTTP/1.0 404 Not Found\ncontent-type: text/html\ncontent-length: 4\n\nnope");
    instance.registerAs("Shop");
    std::string answer = httpGet(port_, "/cgi-bin/Plover/Shop/Missing.pv");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.0 404") << answer;
    EXPECT_EQ(body(answer), "nope");
}

TEST_F(PloverLighttpdTest, UnknownApplicationGetsTheErrorPage) {
    std::string answer = httpGet(port_, "/cgi-bin/Plover/Nobody/Main.pv");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.0 200 OK") << answer;
    EXPECT_EQ(body(answer), "<html><body><strong>Did not receive any response from application.</strong></body></html>\n");
}

#if defined(PLOVER_RUNDLE)
namespace {

std::string curl(const std::string& arguments) {
    std::string out;
    if (FILE* p = ::popen(("curl -s -i -m 30 " + arguments).c_str(), "r")) {
        char b[4096];
        size_t n;
        while ((n = std::fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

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
    std::string url = "'http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/Plover/Hello/Main.pv";

    std::string page = curl("-H 'Accept: text/html' -A 'Mozilla/5.0 (X11; Linux x86_64)' " + url + "'");
    EXPECT_EQ(page.substr(0, 15), "HTTP/1.1 200 OK") << page;
    EXPECT_NE(page.find("<title>Plover demo</title>"), std::string::npos) << page;
    // The banner's image text comes from the application object through a key path.
    EXPECT_NE(page.find("<img  ALT=Hello TITLE=Hello SRC=\"/Plover/Hello/Banner.pv/logo.gif\">"), std::string::npos)
        << page;

    std::string posted = curl("-d 'name=Ann&note=a+b' " + url + "'");
    EXPECT_EQ(posted.substr(0, 15), "HTTP/1.1 200 OK") << posted;
    EXPECT_NE(posted.find("<title>Plover demo</title>"), std::string::npos) << posted;

    pvStopRegisteredInstances();
}
#endif

#endif
