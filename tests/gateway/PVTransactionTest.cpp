/*
 * Tests the gateway's request path: PVReformatURL rewriting the instance designation in the
 * request line, PVAutoStartNameIsSafe, and TransactionWithAutoStart, which reaches an instance
 * listed in the configuration file, one found in the registry, or one it starts from an executable
 * and waits for. The fixture gives each test a private /tmp and a temporary working directory that
 * also holds Plover.conf. TearDown sends SIGTERM to every process the registry names. Auto-start
 * tests install shell starters that log how they were run to a marker file and then exec this same
 * test binary with PLOVER_TEST_FAKE_INSTANCE set. A static initializer turns that process into a
 * registered fake instance before any test runs.
 */
#include "gateway/PVTransaction.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "gateway/PVCGIFrontEnd.h"
#include "tests/gateway/PVGatewayTestSupport.h"

namespace {

std::string localHost() {
    // The buffer is zeroed and only size - 1 bytes are offered, so the name stays NUL-terminated
    // even when gethostname truncates it.
    char name[256] = {0};
    ::gethostname(name, sizeof name - 1);
    return name;
}

std::string selfExecutable() {
    char path[4096] = {0};
    // readlink does not NUL-terminate, so the string is built from the returned length. The result
    // is empty on failure.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

PV_request getRequest(const std::string& url) {
    PV_request r;
    r.requestLine = "GET " + url + " HTTP/1.0";
    // Every request carries this document root, so tests that pass "/var/www" as the document root
    // still find Plover.conf through the working directory.
    r.headers.insert("x-plover-documentroot", "/var/www");
    return r;
}

std::vector<PVRegistryRecord> registryRecords() {
    std::vector<PVRegistryRecord> all;
    // A missing registry file yields an empty vector rather than a failure.
    if (FILE* f = std::fopen(PVRegistryPath, "r")) {
        PVRegistryRecord r;
        while (PVRegistryReadRecord(f, &r)) all.push_back(r);
        std::fclose(f);
    }
    return all;
}

// Each test runs with a fresh private /tmp, a working directory of its own (where the
// configuration file would be) that also serves as document root.
class PVTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        // Tests run one per process under ctest, but may share a process when run by hand.
        ::unlink(PVRegistryPath);
        ::unlink(PVAutoStartLockPath);
        // getcwd(nullptr, 0) allocates the buffer, which must be freed. The copy is kept so
        // TearDown can return to it.
        char* cwd = ::getcwd(nullptr, 0);
        previous_ = cwd;
        std::free(cwd);
        // Relative lookups such as Plover.conf now resolve inside the test's own directory.
        ASSERT_EQ(::chdir(root_.path().c_str()), 0);
    }
    void TearDown() override {
        // The (void)! cast silences the unused-result warning; a failed chdir back is ignored.
        if (!previous_.empty()) (void)!::chdir(previous_.c_str());
        // Instances started by auto-start run in their own session; end them by their ids.
        for (const auto& r : registryRecords())
            if (r.pid > 0 && r.pid != ::getpid()) ::kill(r.pid, SIGTERM);
        // Holds processes that are not in the registry, such as the lock holder in
        // ConcurrentStartFailsAtOnce.
        for (pid_t pid : extraPids_) ::kill(pid, SIGTERM);
    }

    // An executable at `relative` under the document root that records how it was started
    // ("argv0|args|working directory|pid") in `marker`, then runs `then`.
    void installStarter(const std::string& relative, const std::string& then) {
        // In the logged line, $0 is the path the gateway ran, $* the arguments, $(pwd) the working
        // directory it was given, and $$ the shell's pid. Because becomeInstance execs rather than
        // forks, that pid is also the fake instance's pid.
        root_.write(relative,
                    "#!/bin/sh\n"
                    "echo \"$0|$*|$(pwd)|$$\" >> " + marker() + "\n" + then + "\n",
                    0755);
    }
    // What the starter does to become a registered fake instance of the application it was
    // started for (its last argument).
    std::string becomeInstance() const {
        // The loop leaves the last argument in $last, which is the application name. exec replaces
        // the shell, so the registered pid equals the $$ logged by the starter.
        return "for a; do last=$a; done\n"
               "PLOVER_TEST_FAKE_INSTANCE=\"$last\" exec '" + selfExecutable() +
               "' >/dev/null 2>&1";
    }
    // Each starter appends its own line, so a marker that stays empty proves nothing was run.
    std::string marker() const { return root_.path() + "/started.txt"; }

    PVTempDirectory root_;
    std::string previous_;
    // Pids to SIGTERM in TearDown, so a failed assertion does not leave them running.
    std::vector<pid_t> extraPids_;
};

}  // namespace

namespace {
// The fake instance that auto-start tests start is this test program run with
// PLOVER_TEST_FAKE_INSTANCE set: it serves before any test is looked at, and is no test itself.
[[maybe_unused]] const bool servesAsFakeInstance = [] {
    // The lambda runs during static initialization, before gtest looks at any test. Without the
    // variable, the program behaves as a normal test binary.
    const char* name = std::getenv("PLOVER_TEST_FAKE_INSTANCE");
    if (!name) return false;
    // The body is the 7 bytes "started", which the auto-start tests expect as the content.
    PVFakeInstance instance("HTTP/1.0 200 Harth Plover\ncontent-length: 7\n\nstarted");
    // As a real host does: an instance the registry cannot name gives up.
    if (PVSavePortInTMP(instance.port(), name) != 0) ::_exit(1);
    // pause never returns here; the process ends only on a signal such as TearDown's SIGTERM.
    for (;;) ::pause();
}();
}  // namespace

TEST(PVReformatURL, RewritesTheInstanceDesignation) {
    struct Case {
        const char* line;
        const char* name;
        // -1 leaves no ":n" in the rewritten designation. Any other value replaces or adds one, as
        // in "Shop:1@other" with 3 and "alpha" becoming "Shop:3@alpha".
        int number;
        const char* host;
        const char* expected;
    } cases[] = {
        {"GET /cgi-bin/Plover/Shop/Main.pv?x=1 HTTP/1.0", "Shop", -1, "myhost",
         "GET /cgi-bin/Plover/Shop@myhost/Main.pv?x=1 HTTP/1.0"},
        {"POST /cgi-bin/Plover-2/Shop:1@other/Main.pv:1.2.3$Main.0.1 HTTP/1.1", "Shop", 3, "alpha",
         "POST /cgi-bin/Plover-2/Shop:3@alpha/Main.pv:1.2.3$Main.0.1 HTTP/1.1"},
        {"GET /cgi-bin/Plover/Shop$Main.0 HTTP/1.0", "Shop", -1, "h", "GET /cgi-bin/Plover/Shop@h$Main.0 HTTP/1.0"},
        {"GET /cgi-bin/Plover/Shop HTTP/1.0", "Shop", 2, "h", "GET /cgi-bin/Plover/Shop:2@h HTTP/1.0"},
        {"GET /cgi-bin/Plover/Shop/ HTTP/1.0", "Shop", -1, "h", "GET /cgi-bin/Plover/Shop@h HTTP/1.0"},
        {"GET /x/Plover/Demo/Shop:4/Cart.pv HTTP/1.0", "Demo/Shop", 4, "localhost",
         "GET /x/Plover/Demo/Shop:4@localhost/Cart.pv HTTP/1.0"},
        {"POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0", "Shop", -1, "h", "POST /cgi-bin/Plover/Shop@h/Main.pv HTTP/1.0"},
        // The query begins at the first "?"; what follows may hold further "?", "/", ":" and "$".
        {"GET /cgi-bin/Plover/Shop?u=http://x/y:2$z?w HTTP/1.0", "Shop", -1, "h",
         "GET /cgi-bin/Plover/Shop@h?u=http://x/y:2$z?w HTTP/1.0"},
    };
    for (const Case& c : cases) {
        PV_request r;
        r.requestLine = c.line;
        // Only the segment after the "Plover" prefix is rewritten. The prefix ("Plover-2",
        // "/x/Plover"), the page, the "$" state and the method are kept.
        PVReformatURL(c.name, c.number, c.host, &r);
        EXPECT_EQ(*r.requestLine, c.expected) << c.line;
    }
}

TEST(PVAutoStartNameIsSafe, RefusesNamesThatLeaveTheApplicationDirectories) {
    for (const char* ok : {"Shop", "Demo/Shop", "Examples/Hello", "a.b", "..x", "x..", ".hidden/app", "a/b/c"})
        EXPECT_TRUE(PVAutoStartNameIsSafe(ok)) << ok;
    // Empty, "." and ".." components, leading or trailing "/" and names starting with "-" are
    // refused. Dots inside a component ("..x", ".hidden") are allowed.
    for (const char* bad : {"", "/etc", "..", ".", "../x", "a/../b", "a/..", "./a", "a/./b", "a//b", "a/", "-c",
                            "-d/x"})
        EXPECT_FALSE(PVAutoStartNameIsSafe(bad)) << bad;
    EXPECT_FALSE(PVAutoStartNameIsSafe(nullptr));
}

TEST_F(PVTransactionTest, ExplicitInstanceComesFromTheConfigurationFile) {
    PVFakeInstance instance;
    // A line pairs a designation ("name:number@host") with a port.
    root_.write("Plover.conf", "Shop:1@localhost " + std::to_string(instance.port()) + "\n");
    PV_request r = getRequest("/cgi-bin/Plover/Shop:1@localhost/Main.pv");
    // Number 1 and host "localhost" ask for exactly that configured entry.
    PV_response* response = TransactionWithAutoStart(nullptr, "Shop", 1, "localhost", root_.path().c_str(), 5, &r);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->statusLine, "HTTP/1.0 200 Harth Plover");
    EXPECT_EQ(*response->content, "<p>fake</p>");
    PV_response_free(response);
    ASSERT_EQ(instance.requests().size(), 1u);
    // The request line already names the instance fully, so it is forwarded unchanged.
    EXPECT_EQ(instance.requests()[0].requestLine, "GET /cgi-bin/Plover/Shop:1@localhost/Main.pv HTTP/1.0");
}

TEST_F(PVTransactionTest, ExplicitInstanceMissingFromTheConfigurationFileGetsNoResponse) {
    PVFakeInstance instance;
    // The registered instance is never used: an explicit number absent from Plover.conf gets no
    // response instead of a fall-back to the registry.
    instance.registerAs("Shop");
    root_.write("Plover.conf", "Shop:2@localhost " + std::to_string(instance.port()) + "\n");
    PV_request r = getRequest("/cgi-bin/Plover/Shop:1/Main.pv");
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", 1, "localhost", root_.path().c_str(), 5, &r), nullptr);
    EXPECT_EQ(instance.requests().size(), 0u);
}

TEST_F(PVTransactionTest, LoadBalancingReachesEveryListedInstance) {
    PVFakeInstance one, two;
    root_.write("Plover.conf", "Shop:1@localhost " + std::to_string(one.port()) + "\nShop:2@127.0.0.1 " +
                                   std::to_string(two.port()) + "\n");
    // The draw is seeded with the process id: each request runs in a process of its own.
    for (int i = 0; i < 24 && (one.requests().empty() || two.requests().empty()); ++i) {
        // Each request runs in a child because the choice is seeded with the process id; repeating
        // it in one process could pick the same line every time.
        pid_t child = ::fork();
        if (child == 0) {
            PV_request r = getRequest("/cgi-bin/Plover/Shop/Main.pv");
            // _exit in the child keeps it from running gtest's reporting and destructors.
            PV_response* response = TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, "/var/www", 5, &r);
            ::_exit(response ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // 24 tries end early once both instances have been reached. If each pick is even, the
        // chance that one instance is never chosen is about 2 in 2^24.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_FALSE(one.requests().empty());
    ASSERT_FALSE(two.requests().empty());
    // The forwarded designation carries the number and host exactly as listed in the configuration
    // line.
    EXPECT_EQ(one.requests()[0].requestLine, "GET /cgi-bin/Plover/Shop:1@localhost/Main.pv HTTP/1.0");
    EXPECT_EQ(two.requests()[0].requestLine, "GET /cgi-bin/Plover/Shop:2@127.0.0.1/Main.pv HTTP/1.0");
}

TEST_F(PVTransactionTest, HostlessLinesKeepAConversationAcrossRequests) {
    PVFakeInstance one, two;
    // Lines without "@host" are treated as local instances.
    root_.write("Plover.conf", "Shop:1 " + std::to_string(one.port()) + "\nShop:2 " + std::to_string(two.port()) + "\n");
    PV_request first = getRequest("/cgi-bin/Plover/Shop/Main.pv");
    PV_response* response = TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, "/var/www", 5, &first);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    ASSERT_EQ(one.requests().size() + two.requests().size(), 1u);
    PVFakeInstance& chosen = one.requests().empty() ? two : one;
    const int number = &chosen == &one ? 1 : 2;
    // For a hostless line, the forwarded name gains this machine's name, which the page's links
    // then carry back.
    const std::string named = "Shop:" + std::to_string(number) + "@" + localHost();
    EXPECT_EQ(chosen.requests()[0].requestLine, "GET /cgi-bin/Plover/" + named + "/Main.pv HTTP/1.0");
    // The page's links name the instance with this machine's name, or with none.
    const std::string hosts[] = {localHost(), "localhost", ""};
    for (const std::string& host : hosts) {
        PV_request next = getRequest("/cgi-bin/Plover/" + named + "/Main.pv:1.2");
        response = TransactionWithAutoStart(nullptr, "Shop", number, host.empty() ? nullptr : host.c_str(),
                                            "/var/www", 5, &next);
        ASSERT_NE(response, nullptr) << host;
        PV_response_free(response);
    }
    // One first request plus three follow-ups all reached the same instance: 1 + 3 = 4.
    EXPECT_EQ(chosen.requests().size(), 4u);
    EXPECT_EQ((&chosen == &one ? two : one).requests().size(), 0u);
}

TEST_F(PVTransactionTest, KilledStaticInstanceIsSkipped) {
    PVFakeInstance live;
    int gonePort;
    {
        PVFakeInstance gone;
        gonePort = gone.port();
    }
    root_.write("Plover.conf", "Shop:1 " + std::to_string(gonePort) + "\nShop:2 " + std::to_string(live.port()) + "\n");
    for (int i = 0; i < 12; ++i) {
        PV_request r = getRequest("/cgi-bin/Plover/Shop/Main.pv");
        PV_response* response = TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, "/var/www", 5, &r);
        ASSERT_NE(response, nullptr) << "request " << i;
        PV_response_free(response);
    }
    // All 12 requests were answered by the live instance, whichever line was drawn first.
    EXPECT_EQ(live.requests().size(), 12u);
}

TEST_F(PVTransactionTest, ListedInstanceNotListeningGetsNoResponse) {
    int port;
    {
        PVFakeInstance gone;
        port = gone.port();
    }
    // With the only listed instance down, the test expects no response.
    root_.write("Plover.conf", "Shop:1@localhost " + std::to_string(port) + "\n");
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, "/var/www", 5, &r), nullptr);
}

TEST_F(PVTransactionTest, RegisteredInstanceIsFoundThroughTheRegistry) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    PV_request r = getRequest("/cgi-bin/Plover/Shop/Main.pv?x=1");
    PV_response* response = TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 5, &r);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    ASSERT_EQ(instance.requests().size(), 1u);
    const PVReceivedRequest got = instance.requests()[0];
    // A GET with a query reaches a registered instance as a POST. The query is stripped from the
    // line and the host name is appended.
    EXPECT_EQ(got.requestLine, "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
    // The query string becomes the form-encoded body.
    EXPECT_EQ(got.content, "x=1");
    ASSERT_NE(got.header("content-type"), nullptr);
    EXPECT_EQ(*got.header("content-type"), "application/x-www-form-urlencoded");
}

// A registered port may have been taken over by anyone once its instance ended: the gateway
// sends requests only to a listener of its own user or of the shared group.
TEST_F(PVTransactionTest, ListenerOfAnotherUserIsRefused) {
    struct Case {
        uid_t owner;
        bool answered;
    } cases[] = {{::geteuid(), true}, {65534, false}};
    // The registry is cleared per case, so each case has exactly one record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        ::unlink(PVRegistryPath);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child changes its ids before listening, so the listener socket belongs to c.owner.
        pid_t listener = ::fork();
        if (listener == 0) {
            // A failed id change ends the child without writing to the pipe, and the parent's read
            // then fails the assertion.
            if (::setgid(c.owner) != 0 || ::setuid(c.owner) != 0) ::_exit(1);
            PVFakeInstance instance;
            int port = instance.port();
            (void)!::write(ready[1], &port, sizeof port);
            for (;;) ::pause();
        }
        int port = 0;
        // Blocks until the child reports the port, so the record is written only once the listener
        // exists.
        ASSERT_EQ(::read(ready[0], &port, sizeof port), ssize_t(sizeof port));
        ::close(ready[0]);
        ::close(ready[1]);
        {
            // The record is written while the registry is locked. fclose closes the locked
            // descriptor too.
            int fd = PVLockOrWait(PVRegistryPath);
            FILE* f = ::fdopen(fd, "r+");
            // The listener's pid is recorded, so TearDown's SIGTERM also reaches it if the case
            // fails early.
            ASSERT_EQ(PVRecordPortInTMPConfig(f, "Shop", port, int(listener)), 0);
            std::fclose(f);
        }
        PV_request r = getRequest("/cgi-bin/Plover/Shop/Main.pv");
        PVTransactionFailure failure = PVTransactionFailure::none;
        PV_response* response =
            TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 5, &r, &failure);
        EXPECT_EQ(response != nullptr, c.answered);
        // A refused listener is reported as unavailable, not as a missing instance.
        EXPECT_EQ(failure, c.answered ? PVTransactionFailure::none : PVTransactionFailure::unavailable);
        PV_response_free(response);
        auto records = registryRecords();
        ASSERT_EQ(records.size(), 1u);
        // The refused record is not marked dead or removed.
        EXPECT_EQ(records[0].port, port) << "the record is kept";
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
    }
}

TEST_F(PVTransactionTest, DeadInstanceIsMarkedDeadAndNothingStartsWithoutAnExecutable) {
    int port;
    {
        PVFakeInstance gone;
        port = gone.port();
        // Pid 4242 is registered while the port is still open. After the scope ends nothing
        // listens on it.
        gone.registerAs("Shop", 4242);
    }
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 5, &r), nullptr);
    auto records = registryRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), "Shop");
    // After the failed connection, the record keeps its name but has port and pid set to -1.
    EXPECT_EQ(records[0].port, -1);
    EXPECT_EQ(records[0].pid, -1);
    (void)port;
}

TEST_F(PVTransactionTest, AutoStartRunsTheApplicationExecutableAndWaitsForIt) {
    // Demo/Shop starts the executable named Shop, passing Demo/Shop as the argument.
    installStarter("Plover/Demo/Shop/Shop", becomeInstance());
    PV_request r = getRequest("/cgi-bin/Plover/Demo/Shop/Main.pv");
    // The executable is looked up as Plover/<name>/<last component>. Here that is
    // Plover/Demo/Shop/Shop.
    PV_response* response =
        TransactionWithAutoStart(nullptr, "Demo/Shop", -1, "localhost", root_.path().c_str(), 20, &r);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(*response->content, "started");
    PV_response_free(response);
    std::string started = pvSlurp(marker());
    const std::string dir = root_.path() + "/Plover/Demo/Shop";
    EXPECT_EQ(started.substr(0, started.rfind('|')),
              dir + "/Shop|-d " + root_.path() + " Demo/Shop|" + dir);
    auto records = registryRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(PVRegistryRecordName(records[0]), "Demo/Shop");
    // The logged $$ ends the line with a newline, and the registry holds the same pid.
    EXPECT_EQ(std::to_string(records[0].pid) + "\n", started.substr(started.rfind('|') + 1));
    // The instance answers the next request through the registry without a new start.
    PV_request again = getRequest("/cgi-bin/Plover/Demo/Shop/Main.pv");
    // The same marker contents afterwards mean this request was answered through the registry with
    // no second start.
    response = TransactionWithAutoStart(nullptr, "Demo/Shop", -1, nullptr, root_.path().c_str(), 20, &again);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    EXPECT_EQ(pvSlurp(marker()), started);
}

TEST_F(PVTransactionTest, AutoStartSearchOrderPrefersTheAppBundle) {
    installStarter("Plover/Shop/Shop.app/Shop", becomeInstance());
    // This starter fails if chosen. The bundle's Shop.app/Shop must win and run with the bundle as
    // working directory.
    installStarter("Plover/Shop/Shop", "exit 1");
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    PV_response* response = TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 20, &r);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    std::string started = pvSlurp(marker());
    const std::string bundle = root_.path() + "/Plover/Shop/Shop.app";
    EXPECT_EQ(started.substr(0, started.rfind('|')), bundle + "/Shop|-d " + root_.path() + " Shop|" + bundle);
}

TEST_F(PVTransactionTest, GenericHostFromTheSystemDirectory) {
    PVTempDirectory unused;
    // Generic hosts live under the system directory rather than the application's own directory.
    std::string executables = std::string(PVSystemDirectory) + "/" + PVExecutablesDirectoryName;
    ASSERT_EQ(std::system(("mkdir -p " + executables).c_str()), 0);
    std::string script = "#!/bin/sh\necho \"$0|$*|$(pwd)|$$\" >> " + marker() + "\n" + becomeInstance() + "\n";
    // Both the versioned and the plain host exist. The first argument "7", matching Plover-7,
    // selects Rundle-7.
    for (const char* name : {"Rundle-7", "Rundle"}) {
        FILE* f = std::fopen((executables + "/" + name).c_str(), "w");
        std::fputs(script.c_str(), f);
        std::fclose(f);
        ::chmod((executables + "/" + name).c_str(), 0755);
    }
    // Creates the application directory Plover/Blog, which becomes the generic host's working
    // directory.
    root_.write("Plover/Blog/Main.pv/Main.html", "<p>x</p>");
    PV_request r = getRequest("/cgi-bin/Plover-7/Blog");
    PV_response* response = TransactionWithAutoStart("7", "Blog", -1, nullptr, root_.path().c_str(), 20, &r);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    std::string started = pvSlurp(marker());
    EXPECT_EQ(started.substr(0, started.rfind('|')),
              executables + "/Rundle-7|-d " + root_.path() + " Blog|" + root_.path() + "/Plover/Blog");
    ::kill(registryRecords().at(0).pid, SIGTERM);
    // The executables are removed because the system directory is shared across tests in the same
    // private /tmp.
    std::system(("rm -rf " + executables).c_str());
}

TEST_F(PVTransactionTest, ConcurrentStartFailsAtOnce) {
    installStarter("Plover/Shop/Shop", becomeInstance());
    // Another gateway is starting an instance: it holds the auto-start lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        // PVLockOrFail does not wait. The child reports 'y' only if it got the lock, so the
        // gateway meets a held lock.
        int fd = PVLockOrFail(PVAutoStartLockPath);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    extraPids_.push_back(holder);
    char c = 0;
    // Blocks until the child has the lock, so the request cannot run first.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    // With the lock held, the test expects no response and no start.
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 20, &r), nullptr);
    EXPECT_EQ(pvSlurp(marker()), "") << "nothing was started";
    ::kill(holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
    // Cleared because the holder is already reaped, so TearDown does not signal a pid that may be
    // reused.
    extraPids_.clear();
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(PVTransactionTest, RemoteHostIsRefusedAndLocalhostAllowed) {
    installStarter("Plover/Shop/Shop", becomeInstance());
    // A host other than this machine is not started for; the request gets no response.
    PV_request r = getRequest("/cgi-bin/Plover/Shop@elsewhere.example/Main.pv");
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, "elsewhere.example", root_.path().c_str(), 20, &r),
              nullptr);
    EXPECT_EQ(pvSlurp(marker()), "") << "nothing was started";
    // "LocalHost" in mixed case still counts as local and starts the starter.
    PV_request local = getRequest("/cgi-bin/Plover/Shop@LocalHost/Main.pv");
    PV_response* response =
        TransactionWithAutoStart(nullptr, "Shop", -1, "LocalHost", root_.path().c_str(), 20, &local);
    ASSERT_NE(response, nullptr);
    PV_response_free(response);
    EXPECT_NE(pvSlurp(marker()), "");
}

TEST_F(PVTransactionTest, InstanceThatNeverRegistersEndsTheWaitAfterTheTimeOut) {
    // exec keeps the pid the starter logged, so the sleep can be killed from the marker below.
    installStarter("Plover/Shop/Shop", "exec sleep 60");
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    // The 2-second time-out ends the wait with no response.
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 2, &r), nullptr);
    std::string started = pvSlurp(marker());
    ASSERT_NE(started, "");
    ::kill(pid_t(std::atoi(started.substr(started.rfind('|') + 1).c_str())), SIGTERM);
    // The auto-start lock is free again.
    int fd = PVLockOrFail(PVAutoStartLockPath);
    // The lock taken for the start was released although the start failed.
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_F(PVTransactionTest, InstanceThatEndsBeforeRegisteringEndsTheWait) {
    installStarter("Plover/Shop/Shop", "exit 3");
    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    // The 300-second time-out would make this test run that long if only the time-out ended the
    // wait.
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), 300, &r), nullptr);
    EXPECT_NE(pvSlurp(marker()), "");
}

TEST_F(PVTransactionTest, PathTraversalNamesStartNothing) {
    // Executables that each traversal would reach if names were used as given.
    installStarter("evil/evil", becomeInstance());
    // Starters sit at paths that "../evil", "x/../../evil/evil", "./evil", "x//evil" and "/evil"
    // could reach, so a start through any of them would show in the marker.
    installStarter("Plover/evil", becomeInstance());
    installStarter("Plover/x/evil", becomeInstance());
    for (const char* name : {"../evil", "x/../../evil/evil", "./evil", "x//evil", "/evil"}) {
        PV_request r = getRequest(std::string("/cgi-bin/Plover/") + name);
        EXPECT_EQ(TransactionWithAutoStart(nullptr, name, -1, nullptr, root_.path().c_str(), 3, &r), nullptr) << name;
    }
    // An empty marker shows that none of the five names ran any starter.
    EXPECT_EQ(pvSlurp(marker()), "") << "nothing was started";
}

TEST_F(PVTransactionTest, FullTmpLeavesNoHalfRecordAndAutoStartWorksOnceSpaceReturns) {
    installStarter("Plover/Shop/Shop", becomeInstance());
    // The registry lives on a file system of two pages: its three records fill most of one,
    // a filler the other, so a fourth record fits only in part.
    const std::string small = root_.path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    // An 8 KiB tmpfs holds two 4096-byte pages. Mounting needs the privileges the private-paths
    // setup provides.
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=8k,mode=1777"), 0);
    // Unmounts on every exit from the test, registry bind first, then the tmpfs. MNT_DETACH lets
    // it proceed even if files are still open.
    struct Unmount {
        std::string small;
        ~Unmount() {
            ::umount2(PVRegistryPath, MNT_DETACH);
            ::umount2(small.c_str(), MNT_DETACH);
        }
    } unmount{small};
    {
        FILE* f = std::fopen((small + "/Plover.conf").c_str(), "w");
        for (const char* name : {"A", "B", "C"}) {
            // Three dead records (port and pid -1) are written raw in the registry's own format.
            PVRegistryRecord dead = PVRegistryMakeRecord(name, -1, -1);
            std::fwrite(&dead, sizeof dead, 1, f);
        }
        std::fclose(f);
        // 4096 bytes fill the second page, leaving only what the three records leave free.
        f = std::fopen((small + "/filler").c_str(), "w");
        std::fputs(std::string(4096, 'x').c_str(), f);
        std::fclose(f);
        std::fclose(std::fopen(PVRegistryPath, "w"));
        // A bind mount makes the registry path write to the small file system without moving it.
        ASSERT_EQ(::mount((small + "/Plover.conf").c_str(), PVRegistryPath, nullptr, MS_BIND, nullptr), 0);
    }
    // The size after a failed registration must equal these three records exactly.
    const off_t before = 3 * off_t(PVRegistryRecordSize);
    struct stat st;
    ASSERT_EQ(::stat(PVRegistryPath, &st), 0);
    ASSERT_EQ(st.st_size, before);
    // Created before the start; the host log is later searched for the ENOSPC message.
    std::fclose(std::fopen(PVLogSwitchPath, "w"));

    PV_request r = getRequest("/cgi-bin/Plover/Shop");
    EXPECT_EQ(TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), PVGatewayTimeout, &r),
              nullptr);
    // The starter ran, so the failure happened at registration, not before the start.
    std::string started = pvSlurp(marker());
    ASSERT_NE(started, "");
    const pid_t first = pid_t(std::atoi(started.substr(started.rfind('|') + 1).c_str()));
    // The started instance could not save its record and ended, as servesAsFakeInstance does when
    // PVSavePortInTMP fails.
    EXPECT_NE(::kill(first, 0), 0) << "the instance that could not register ended";
    ASSERT_EQ(::stat(PVRegistryPath, &st), 0);
    // The size is unchanged, so a partly written fourth record was not left behind.
    EXPECT_EQ(st.st_size, before) << "no part of a record was left behind";
    EXPECT_NE(pvSlurp(PVHostLogPath).find(std::strerror(ENOSPC)), std::string::npos) << pvSlurp(PVHostLogPath);
    int fd = PVLockOrFail(PVAutoStartLockPath);
    EXPECT_GE(fd, 0) << "the auto-start lock is free";
    ::close(fd);

    // Removing the filler frees a page, so a fourth record now fits.
    ASSERT_EQ(::unlink((small + "/filler").c_str()), 0);
    PV_request again = getRequest("/cgi-bin/Plover/Shop");
    PV_response* response =
        TransactionWithAutoStart(nullptr, "Shop", -1, nullptr, root_.path().c_str(), PVGatewayTimeout, &again);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(*response->content, "started");
    PV_response_free(response);
    auto records = registryRecords();
    // The three dead records stay in place, and the new record is appended as the fourth.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(PVRegistryRecordName(records[3]), "Shop");
    EXPECT_GT(records[3].port, 0);
}
