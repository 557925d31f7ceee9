// The gateway behind Apache, configured from examples/apache: run as a CGI program (mod_cgi),
// and run as a FastCGI server by spawn-fcgi and reached through mod_proxy_fcgi, where the
// configuration itself must set SCRIPT_NAME, PATH_INFO and PATH_TRANSLATED. A fake instance
// answers. Checks the document root and URL the gateway derives from what Apache hands it, the
// status, and which files under the document root Apache serves. Apache will not serve as
// root, so its children (the CGI gateway among them) run as www-data: the test gives that
// group the registry through the system directory's group, as an installation does.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PVF/Adaptor/PVPaths.h"
#include "tests/gateway/PVGatewayTestSupport.h"
#include "tests/gateway/PVServedFiles.h"

#if defined(PLOVER_GATEWAY)

namespace {

enum class Mode { cgi, fastcgi };

pid_t startProgram(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // Apache ends its whole process group when it stops; the test must not be in it.
        ::setpgid(0, 0);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

std::string localHost() {
    char name[256] = {0};
    ::gethostname(name, sizeof name - 1);
    return name;
}

class PloverApacheTest : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        for (const char* program : {"/usr/sbin/apache2", "/usr/bin/spawn-fcgi"})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        group* webGroup = ::getgrnam("www-data");
        if (!webGroup) GTEST_SKIP() << "no www-data group";
        ::unlink(PVRegistryPath);
        ::unlink(PVAutoStartLockPath);
        ::mkdir(PVSystemDirectory, 0755);
        ASSERT_EQ(::chown(PVSystemDirectory, 0, webGroup->gr_gid), 0);
        run_ = root_.path();
        htdocs_ = run_ + "/htdocs";
        const std::string gateway = htdocs_ + "/cgi-bin/Plover";
        ASSERT_EQ(std::system(("mkdir -p '" + htdocs_ + "/cgi-bin' && cp '" PLOVER_GATEWAY "' '" + gateway +
                               "' && chmod 755 '" + run_ + "' '" + htdocs_ + "' '" + htdocs_ + "/cgi-bin'")
                                  .c_str()),
                  0);
        port_ = pvFreePort();
        const int fastcgiPort = pvFreePort();
        const bool cgi = GetParam() == Mode::cgi;
        std::ifstream in(cgi ? PLOVER_SOURCE_DIR "/examples/apache/apache.conf.in"
                             : PLOVER_SOURCE_DIR "/examples/apache/apache-fastcgi.conf.in");
        std::stringstream text;
        text << in.rdbuf();
        std::string conf = text.str();
        for (auto [field, value] : {std::pair<std::string, std::string>{"@DOCROOT@", htdocs_},
                                    {"@PORT@", std::to_string(port_)},
                                    {"@FCGIPORT@", std::to_string(fastcgiPort)},
                                    {"@RUNDIR@", run_},
                                    {"@USERLINES@", "User www-data\nGroup www-data"}})
            conf = pvReplaceAll(conf, field, value);
        root_.write("apache.conf", conf);
        if (!cgi)
            spawner_ = startProgram({"/usr/bin/spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", std::to_string(fastcgiPort),
                                     "-d", htdocs_ + "/cgi-bin", "--", gateway});
        server_ = startProgram({"/usr/sbin/apache2", "-f", run_ + "/apache.conf", "-DFOREGROUND"});
        for (int i = 0; i < 100; ++i) {
            if (!pvHTTPGet(port_, "/").empty()) return;
            ::usleep(50 * 1000);
        }
        FAIL() << "apache did not start: " << pvSlurp(run_ + "/apache-error.log");
    }
    void TearDown() override {
        for (pid_t pid : {server_, spawner_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }

    PVTempDirectory root_;
    std::string run_, htdocs_;
    int port_ = 0;
    pid_t server_ = -1, spawner_ = -1;
};

}  // namespace

TEST_P(PloverApacheTest, PageIsRelayedWithTheDocumentRootAndTheStatusOfTheInstance) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    std::string answer = pvHTTPGet(port_, "/cgi-bin/Plover/Shop/Main.pv:1.2.3$Main.0.1?a=1&b=2");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << answer << pvSlurp(run_ + "/apache-error.log");
    EXPECT_EQ(pvBody(answer), "<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine,
              "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv:1.2.3$Main.0.1 HTTP/1.0");
    EXPECT_EQ(requests[0].content, "a=1&b=2");
    ASSERT_NE(requests[0].header("x-plover-documentroot"), nullptr);
    EXPECT_EQ(*requests[0].header("x-plover-documentroot"), htdocs_);

    std::string unknown = pvHTTPGet(port_, "/cgi-bin/Plover/Nobody/Main.pv");
    EXPECT_EQ(unknown.substr(0, 22), "HTTP/1.1 404 Not Found") << unknown;
}

TEST_P(PloverApacheTest, OnlyTheApplicationsPublicFilesAreServed) {
    pvExpectOnlyPublicFilesServed(htdocs_, [&](const std::string& path) { return pvHTTPGet(port_, path); });
}

INSTANTIATE_TEST_SUITE_P(Apache, PloverApacheTest, testing::Values(Mode::cgi, Mode::fastcgi),
                         [](const testing::TestParamInfo<Mode>& info) {
                             return std::string(info.param == Mode::cgi ? "cgi" : "fastcgi");
                         });

#endif
