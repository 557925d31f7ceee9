// The gateway as a FastCGI server behind real web servers: lighttpd starting it itself
// (mod_fastcgi), and nginx passing requests to it as started by spawn-fcgi. Both configurations
// are the ones docs/deployment.md documents (examples/lighttpd, examples/nginx).
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <functional>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gateway/PVApplicationShare.h"
#include "gateway/PVCGIFrontEnd.h"
#include "gateway/PVFastCGIServer.h"
#include "tests/gateway/PVGatewayTestSupport.h"
#include "tests/gateway/PVServedFiles.h"

#if defined(PLOVER_GATEWAY) && defined(PLOVER_RUNDLE) && defined(PLOVER_FASTCGI)

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t startProgram(const std::vector<std::string>& argv) {
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return child;
}

// The descriptors the process holds once its last requests have finished: a client may see
// its whole answer a moment before the gateway closes that request's connection.
int openDescriptors(pid_t pid) {
    int fewest = -1;
    for (int sample = 0; sample < 20; ++sample) {
        int n = 0;
        if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
            while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
            ::closedir(d);
        }
        if (fewest < 0 || n < fewest) fewest = n;
        ::usleep(50 * 1000);
    }
    return fewest;
}

long residentKilobytes(pid_t pid) {
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The child of `parent` running `executable`, or -1.
pid_t childRunning(pid_t parent, const std::string& executable) {
    std::istringstream children(
        fileText("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children"));
    pid_t child;
    while (children >> child) {
        char target[4096] = {0};
        if (::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), target, sizeof target - 1) > 0 &&
            executable == target)
            return child;
    }
    return -1;
}


pid_t registeredProcess(const std::string& name) {
    pid_t pid = -1;
    if (FILE* f = std::fopen(PVRegistryPath, "r")) {
        PVRegistryRecord r;
        while (PVRegistryReadRecord(f, &r))
            if (PVRegistryRecordName(r) == name && r.pid > 0) pid = r.pid;
        std::fclose(f);
    }
    return pid;
}

// A FastCGI record: version, type, request id 1, content and padding lengths, content.
std::string record(int type, const std::string& content, int version = 1) {
    std::string r;
    r += char(version);
    r += char(type);
    r += '\0';
    r += '\1';
    r += char((content.size() >> 8) & 0xff);
    r += char(content.size() & 0xff);
    r += '\0';
    r += '\0';
    return r + content;
}

std::string beginRequest() { return record(1, std::string("\0\1\0\0\0\0\0\0", 8)); }

std::string pair(const std::string& name, const std::string& value) {
    auto length = [](size_t n) {
        if (n < 128) return std::string(1, char(n));
        return std::string{char(0x80 | ((n >> 24) & 0x7f)), char((n >> 16) & 0xff), char((n >> 8) & 0xff),
                           char(n & 0xff)};
    };
    return length(name.size()) + length(value.size()) + name + value;
}

enum class Server { lighttpd, nginx };

class PloverFastCGITest : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        const bool lighttpd = GetParam() == Server::lighttpd;
        for (const char* program : {"/usr/sbin/lighttpd", "/usr/sbin/nginx", "/usr/bin/spawn-fcgi", "/usr/bin/curl"})
            if (::access(program, X_OK) != 0) GTEST_SKIP() << program << " is not installed";
        ::unlink(PVRegistryPath);
        ::unlink(PVAutoStartLockPath);
        // Started instances leave the gateway's process tree; adopt them so they can be reaped.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        run_ = root_.path();
        htdocs_ = run_ + "/htdocs";
        cgiBin_ = htdocs_ + "/cgi-bin";
        gateway_ = cgiBin_ + "/Plover";
        ASSERT_EQ(std::system(("mkdir -p '" + cgiBin_ + "' && cp '" PLOVER_GATEWAY "' '" + gateway_ + "' && cp -r '" +
                               PLOVER_SOURCE_DIR "/examples/Plover' '" + htdocs_ + "/Plover' && cp '" PLOVER_RUNDLE "' '" +
                               htdocs_ + "/Plover/Hello/Hello'")
                                  .c_str()),
                  0);
        port_ = pvFreePort();
        const int fastcgiPort = pvFreePort();
        std::string conf = fileText(lighttpd ? PLOVER_SOURCE_DIR "/examples/lighttpd/lighttpd-fastcgi.conf.in"
                                             : PLOVER_SOURCE_DIR "/examples/nginx/nginx.conf.in");
        for (auto [field, value] : {std::pair<std::string, std::string>{"@DOCROOT@", htdocs_},
                                    {"@PORT@", std::to_string(port_)},
                                    {"@FCGIPORT@", std::to_string(fastcgiPort)},
                                    {"@RUNDIR@", run_},
                                    {"@GATEWAY@", gateway_},
                                    {"@USERLINES@", lighttpd ? "" : "user root;"},
                                    {"@EXTRA@", ""}})
            conf = pvReplaceAll(conf, field, value);
        root_.write("server.conf", conf);
        if (lighttpd) {
            server_ = startProgram({"/usr/sbin/lighttpd", "-D", "-f", run_ + "/server.conf"});
        } else {
            spawner_ = startProgram({"/usr/bin/spawn-fcgi", "-n", "-a", "127.0.0.1", "-p", std::to_string(fastcgiPort),
                                     "-d", cgiBin_, "--", gateway_});
            fastcgiPort_ = fastcgiPort;
            server_ = startProgram({"/usr/sbin/nginx", "-p", run_, "-e", run_ + "/nginx-error.log", "-c",
                                    run_ + "/server.conf", "-g", "daemon off;"});
        }
        for (int i = 0; i < 100; ++i) {
            gatewayPid_ = lighttpd ? childRunning(server_, gateway_) : spawner_;
            if (gatewayPid_ > 0 && !pvHTTPGet(port_, "/").empty()) return;
            ::usleep(50 * 1000);
        }
        FAIL() << "the web server did not start: " << pvSlurp(run_ + "/lighttpd-error.log")
               << pvSlurp(run_ + "/nginx-error.log");
    }
    void TearDown() override {
        for (pid_t pid : {server_, spawner_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
        pvStopRegisteredInstances();
    }

    std::string url(const std::string& path) const {
        return "'http://127.0.0.1:" + std::to_string(port_) + path + "'";
    }
    std::string get(const std::string& path) const { return pvCurl(url(path)); }
    // `requests` GETs of the fake instance's page at `connections` connections; the failures.
    int load(int requests, int connections) const {
        std::atomic<int> next{0}, failures{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < connections; ++c)
            clients.emplace_back([&] {
                while (next++ < requests) {
                    std::string answer = pvHTTPGet(port_, "/cgi-bin/Plover/Shop/Main.pv?n=1");
                    if (answer.compare(9, 3, "200") != 0 || pvBody(answer) != "<p>fake</p>") ++failures;
                }
            });
        for (auto& c : clients) c.join();
        return failures.load();
    }

    PVTempDirectory root_;
    std::string run_, htdocs_, cgiBin_, gateway_;
    int port_ = 0;
    int fastcgiPort_ = 0;
    pid_t server_ = -1, spawner_ = -1, gatewayPid_ = -1;
};

bool answeredWith(const std::string& answer, const std::string& status) {
    return answer.compare(0, 9 + status.size(), "HTTP/1.1 " + status) == 0;
}

}  // namespace

TEST_P(PloverFastCGITest, ExampleApplicationErrorPagesAndARestartedInstance) {
    const std::string main = "/cgi-bin/Plover/Hello/Main.pv";
    std::string page = get(main);
    EXPECT_TRUE(answeredWith(page, "200")) << page;
    EXPECT_NE(page.find("<title>Plover demo</title>"), std::string::npos) << page;
    const pid_t first = registeredProcess("Hello");
    EXPECT_GT(first, 0);

    EXPECT_TRUE(answeredWith(get(main + "?greeting=1"), "200"));
    std::string posted = pvCurl("-d 'name=Ann&note=a+b' " + url(main));
    EXPECT_TRUE(answeredWith(posted, "200")) << posted;
    EXPECT_NE(posted.find("<title>Plover demo</title>"), std::string::npos) << posted;

    std::string unknown = get("/cgi-bin/Plover/Nobody/Main.pv");
    EXPECT_TRUE(answeredWith(unknown, "404")) << unknown;
    EXPECT_NE(unknown.find("<strong>Did not receive any response from application.</strong>"), std::string::npos);
    std::string refused = get("/cgi-bin/Plover/Hello:1x/Main.pv");
    EXPECT_TRUE(answeredWith(refused, "400")) << refused;
    EXPECT_NE(refused.find("<strong>Invalid application number in URL</strong>"), std::string::npos);

    // The web server never hands out the application's declarations or scripts.
    root_.write("htdocs/Plover/Hello/Notes.pv/Notes.pvs", "secret");
    EXPECT_TRUE(answeredWith(get("/Plover/Hello/Main.pv/Main.pvd"), "403"));
    EXPECT_TRUE(answeredWith(get("/Plover/Hello/Notes.pv/Notes.pvs"), "403"));
    EXPECT_TRUE(answeredWith(get("/Plover/Hello/Main.pv/Main.html"), "403")) << "nor its templates";
    EXPECT_TRUE(answeredWith(get("/Plover/Hello/Banner.pv/logo.gif"), "200")) << "its images are served";

    // A killed instance is started again by the next request.
    // The instance is the gateway's child, not ours: waiting means watching it become a zombie
    // (its socket closed) or vanish. Asking sooner could reach the dying listener's backlog.
    ::kill(first, SIGKILL);
    for (int i = 0; i < 1000 && !pvProcessHasEnded(first); ++i) ::usleep(10000);
    page = get(main);
    EXPECT_TRUE(answeredWith(page, "200")) << page;
    EXPECT_NE(registeredProcess("Hello"), first);
    EXPECT_EQ(::kill(gatewayPid_, 0), 0) << "one gateway process served everything";
}

TEST_P(PloverFastCGITest, OnlyTheApplicationsPublicFilesAreServed) {
    pvExpectOnlyPublicFilesServed(htdocs_, [&](const std::string& path) { return get(path); });
}

// The configuration file is read and the log switch tested for every request, so an operator's
// change applies at once.
TEST_P(PloverFastCGITest, ConfigurationRegistryAndLogSwitchChangesAreSeenByTheNextRequest) {
    PVFakeInstance first, second, registered;
    registered.registerAs("Shop");
    const std::string path = "/cgi-bin/Plover/Shop/Main.pv";
    root_.write("htdocs/cgi-bin/Plover.conf", "Shop:1@localhost " + std::to_string(first.port()) + "\n");
    EXPECT_TRUE(answeredWith(get(path), "200"));
    root_.write("htdocs/cgi-bin/Plover.conf", "Shop:2@localhost " + std::to_string(second.port()) + "\n");
    EXPECT_TRUE(answeredWith(get(path), "200"));
    ::unlink((cgiBin_ + "/Plover.conf").c_str());
    EXPECT_TRUE(answeredWith(get(path), "200"));
    EXPECT_EQ(first.requests().size(), 1u);
    EXPECT_EQ(second.requests().size(), 1u);
    EXPECT_EQ(registered.requests().size(), 1u);

    // The switch belongs to the super-user (these tests run as root).
    auto logged = [](const std::string& page) {
        return pvSlurp(PVGatewayLogPath).find("path_info = /Shop/" + page) != std::string::npos;
    };
    std::ofstream(PVLogSwitchPath).put('x');
    EXPECT_TRUE(answeredWith(get("/cgi-bin/Plover/Shop/One.pv"), "200"));
    ::unlink(PVLogSwitchPath);
    EXPECT_TRUE(answeredWith(get("/cgi-bin/Plover/Shop/Two.pv"), "200"));
    std::ofstream(PVLogSwitchPath).put('x');
    EXPECT_TRUE(answeredWith(get("/cgi-bin/Plover/Shop/Three.pv"), "200"));
    ::unlink(PVLogSwitchPath);
    EXPECT_TRUE(logged("One.pv")) << pvSlurp(PVGatewayLogPath);
    EXPECT_FALSE(logged("Two.pv"));
    EXPECT_TRUE(logged("Three.pv"));
}

// Long-running means nothing may grow per request.
TEST_P(PloverFastCGITest, ManyRequestsLeaveDescriptorsAndMemoryAsTheyWere) {
    PVFakeInstance shop;
    shop.registerAs("Shop");
    // Every worker has served requests (its stack and its allocator cache are in use) after a
    // first round at as many connections as there are workers. The allocator's pages settle
    // within the first few thousand requests (some 40 kB); measured past that, resident memory
    // stayed within 4 to 24 kB over 10,000 to 30,000 further requests.
    EXPECT_EQ(load(100, PVFastCGIWorkers), 0);
    EXPECT_EQ(load(2400, 8), 0);
    const int descriptors = openDescriptors(gatewayPid_);
    const long resident = residentKilobytes(gatewayPid_);
    EXPECT_EQ(load(10000, 8), 0);
    EXPECT_EQ(openDescriptors(gatewayPid_), descriptors);
    // Anything kept per request is at least an allocation of 32 bytes, 320 kB over 10,000
    // requests; which workers serve which requests still moves a few allocator pages.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(residentKilobytes(gatewayPid_), resident + 64) << "from " << resident << " kB";
#else
    // AddressSanitizer holds freed memory in quarantine, so resident size says nothing here;
    // its leak checker reports what this figure would.
    (void)resident;
#endif
}

// An instance that never answers delays only the requests sent to it.
TEST_P(PloverFastCGITest, HungInstanceDelaysOnlyItsOwnRequests) {
    PVFakeInstance shop;
    shop.registerAs("Shop");
    PVFullListener hung;
    {
        int fd = PVLockOrWait(PVRegistryPath);
        FILE* f = ::fdopen(fd, "r+");
        PVRecordPortInTMPConfig(f, "Hung", hung.port(), int(::getpid()));
        std::fclose(f);
    }
    std::vector<std::thread> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.emplace_back([&] { pvCurl("-m 2 " + url("/cgi-bin/Plover/Hung/Main.pv")); });
    ::usleep(300 * 1000);
    EXPECT_EQ(load(200, 8), 0);
    for (auto& w : waiting) w.join();
}

// Outside input on the FastCGI socket itself (anyone who can reach it): records cut short,
// wrong versions, huge lengths, a body that never ends. No crash, no hang beyond the
// time-outs, and other requests go on being served meanwhile.
TEST_P(PloverFastCGITest, HostileFastCGIInputNeitherCrashesNorWedgesTheGateway) {
    if (GetParam() != Server::nginx) GTEST_SKIP() << "the FastCGI socket is reached directly with spawn-fcgi";
    PVFakeInstance shop;
    shop.registerAs("Shop");
    auto connectGateway = [&] {
        int s = pvConnectLoopback(fastcgiPort_);
        EXPECT_GE(s, 0);
        struct timeval limit{30, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return s;
    };
    // Reads until the gateway closes the connection; false when it is still open after 30 s.
    auto closedByGateway = [](int s) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(s, buffer, sizeof buffer)) > 0) {
        }
        ::close(s);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    };
    const std::string params = pair("REQUEST_METHOD", "POST") + pair("CONTENT_LENGTH", "1000") +
                               pair("SCRIPT_NAME", "/cgi-bin/Plover") + pair("PATH_INFO", "/Shop/Main.pv") +
                               pair("PATH_TRANSLATED", htdocs_ + "/Shop/Main.pv") +
                               pair("SERVER_PROTOCOL", "HTTP/1.0");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage", "GET / HTTP/1.0\r\n\r\n"},
        {"record cut short", beginRequest() + record(4, params).substr(0, 20)},
        {"wrong version", record(1, std::string("\0\1\0\0\0\0\0\0", 8), 9) + record(4, params, 9)},
        {"huge lengths", beginRequest() + record(4, std::string("\xff\xff\xff\xff\xff\xff\xff\xf0", 8) + "x")},
        {"body that never ends", beginRequest() + record(4, params) + record(4, "") + record(5, "name=Ann")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int s = connectGateway();
        ASSERT_EQ(::write(s, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        // While this connection waits, the gateway goes on serving others.
        EXPECT_TRUE(answeredWith(get("/cgi-bin/Plover/Shop/Main.pv"), "200"));
        EXPECT_TRUE(closedByGateway(s));
        EXPECT_EQ(::kill(gatewayPid_, 0), 0) << "the gateway is still running";
    }
    EXPECT_TRUE(answeredWith(get("/cgi-bin/Plover/Shop/Main.pv"), "200"));
    EXPECT_EQ(shop.requests().size(), std::size(cases) + 1) << "the hostile requests reached no instance";
}

namespace {

// An instance that accepts connections and never answers, counting the connections it was
// given and those the gateway has closed since.
class PVStuckInstance {
public:
    PVStuckInstance() {
        listener_ = pvLoopbackListener(64, &port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~PVStuckInstance() {
        stopping_ = true;
        thread_.join();
        for (const pollfd& p : polled_) ::close(p.fd);
    }
    int port() const { return port_; }
    int accepted() const { return accepted_; }
    int closed() const { return closed_; }

private:
    void serve() {
        polled_.push_back({listener_, POLLIN, 0});
        while (!stopping_) {
            if (::poll(polled_.data(), polled_.size(), 50) <= 0) continue;
            for (size_t i = 1; i < polled_.size(); ++i) {
                if (!(polled_[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buffer[4096];
                if (::read(polled_[i].fd, buffer, sizeof buffer) <= 0) {
                    polled_[i].events = 0;  // kept open: a closed connection is counted once
                    ++closed_;
                }
            }
            if (polled_[0].revents & POLLIN) {
                int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    polled_.push_back({c, POLLIN, 0});
                    ++accepted_;
                }
            }
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0}, closed_{0};
    std::vector<pollfd> polled_;
    std::thread thread_;
};

// The Plover binary serving FastCGI on a listener of its own, in `directory` (its Plover.conf).
class PVFastCGIGateway {
public:
    PVFastCGIGateway(const std::string& directory, const std::vector<std::string>& options) {
        listener_ = pvLoopbackListener(64, &port_, 0);  // handed to the gateway as its standard input
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(listener_, 0);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv{const_cast<char*>(PLOVER_GATEWAY)};
            for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(listener_);
    }
    ~PVFastCGIGateway() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

    // A connection carrying a whole GET request for `pathInfo`.
    int send(const std::string& pathInfo, const std::string& documentRoot) const {
        int s = pvConnectLoopback(port_);
        EXPECT_GE(s, 0);
        const std::string params = pair("REQUEST_METHOD", "GET") + pair("SCRIPT_NAME", "/cgi-bin/Plover") +
                                   pair("PATH_INFO", pathInfo) + pair("PATH_TRANSLATED", documentRoot + pathInfo) +
                                   pair("SERVER_PROTOCOL", "HTTP/1.0");
        const std::string bytes = beginRequest() + record(4, params) + record(4, "") + record(5, "");
        EXPECT_EQ(::write(s, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        return s;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) ::usleep(10 * 1000);
}

}  // namespace

TEST(PVApplicationShareLimit, FractionOrCountOfTheWorkers) {
    struct Case {
        const char* value;
        int limit;
    } cases[] = {
        {"0.5", 8}, {"0.25", 4}, {"1.0", 16}, {"0.01", 1}, {"1", 1},    {"16", 16}, {"8", 8},
        {"0", -1},  {"17", -1},  {"1.5", -1}, {"0.0", -1}, {"-2", -1},  {"", -1},   {"half", -1},
        {"4x", -1}, {".5x", -1}, {"+3", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(PVApplicationShareLimit(c.value, 16), c.limit) << c.value;
}

// A stuck application holds at most its share of the workers; a request over it is refused at
// once, other applications are served meanwhile, and a worker waiting for the stuck instance is
// freed when its client goes away.
TEST(PVFastCGIGatewayShare, StuckApplicationDoesNotDelayAnother) {
    PV_REQUIRE_PRIVATE_PATHS();
    PVStuckInstance stuck;
    PVFakeInstance other;
    PVTempDirectory directory;
    directory.write("Plover.conf", "Stuck:1@localhost " + std::to_string(stuck.port()) + "\nOther:1@localhost " +
                                       std::to_string(other.port()) + "\n");
    PVFastCGIGateway gateway(directory.path(), {"--application-share=0.25"});
    const std::string root = directory.path();

    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(gateway.send("/Stuck/Main.pv", root));
    waitUntil([&] { return stuck.accepted() == 4; });
    for (int i = 0; i < 3; ++i) {
        std::string refused = pvReadToTheEnd(gateway.send("/Stuck/Main.pv", root));
        EXPECT_NE(refused.find("Status: 503"), std::string::npos) << refused;
        EXPECT_NE(refused.find(PVShareExceededMessage), std::string::npos) << refused;
    }
    std::string served = pvReadToTheEnd(gateway.send("/Other/Main.pv", root));
    EXPECT_NE(served.find("Status: 200"), std::string::npos) << served;
    EXPECT_NE(served.find("<p>fake</p>"), std::string::npos) << served;

    // The web server closes the connections of clients that went away.
    for (int s : held) ::close(s);
    waitUntil([&] { return stuck.closed() == 4; });
    int again = gateway.send("/Stuck/Main.pv", root);
    waitUntil([&] { return stuck.accepted() == 5; });
    ::close(again);
    EXPECT_EQ(stuck.accepted(), 5) << "the share was given back";
    EXPECT_EQ(::kill(gateway.pid(), 0), 0);
}

// Requests that find no instance at the same moment start one between them; the others wait
// for it and are answered by it.
TEST(PVFastCGIGatewayShare, SimultaneousRequestsStartOneInstance) {
    PV_REQUIRE_PRIVATE_PATHS();
    ::unlink(PVRegistryPath);
    PVTempDirectory root;
    char self[4096] = {0};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string marker = root.path() + "/started.txt";
    // Becomes the test program's fake instance (see PVTransactionTest.cpp), which answers "started".
    root.write("Plover/Shop/Shop",
               "#!/bin/sh\necho started >> " + marker +
                   "\nfor a; do last=$a; done\nPLOVER_TEST_FAKE_INSTANCE=\"$last\" exec '" + self + "' >/dev/null 2>&1\n",
               0755);
    {
        PVFastCGIGateway gateway(root.path(), {});
        std::vector<int> connections;
        for (int i = 0; i < 6; ++i) connections.push_back(gateway.send("/Shop/Main.pv", root.path()));
        for (int s : connections) {
            std::string answer = pvReadToTheEnd(s);
            EXPECT_NE(answer.find("Status: 200"), std::string::npos) << answer;
            EXPECT_NE(answer.find("started"), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(pvSlurp(marker), "started\n");
    pvStopRegisteredInstances();
}

INSTANTIATE_TEST_SUITE_P(WebServers, PloverFastCGITest, ::testing::Values(Server::lighttpd, Server::nginx),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             return info.param == Server::lighttpd ? std::string("lighttpd") : std::string("nginx");
                         });

#endif
