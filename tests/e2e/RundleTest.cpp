// End-to-end tests of the real Rundle over its wire protocol.
//
// Each host runs in a private mount namespace whose /tmp is a fresh directory of the test
// (bind-mounted), so the registry /tmp/Plover.conf it writes is isolated from every other
// program on the machine and can be inspected after the host is gone. This needs root (the
// tests skip otherwise).
//
// The hosts are started under the program name RundleTestPage, which makes Rundle answer with
// its built-in test application (see tests/host/RundleTestPage.h): a fixed 2,048-byte page, an echo
// of the request for the page Echo, a raise for Raise and a terminate for Terminate.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <functional>
#include <map>
#include <vector>

#include "tests/PVTestMounts.h"
#include "tests/e2e/RundleWire.h"

namespace {

const std::string usage =
    "Usage: WebApplication [-c] [-d DocumentRoot] [-v PloverVersion] [-n InstanceNumber] [-p PortNumber] [-] "
    "ApplicationName\n"
    "Settings (before the name): [--listen=Address,...] [--request-timeout=Seconds] "
    "[--request-statement-limit=N] [--state-budget=Bytes[K|M|G]] [--conversation-limit=Bytes[K|M|G]] "
    "[--page-state-key=File] [--data-directory=Directory] [--database-busy-timeout=Seconds] "
    "[--fastcgi=unix:Path|Address:Port] [--check]\n";

struct Record {
    std::string name;
    int32_t port;
    int32_t pid;
};

class Sandbox {
public:
    Sandbox() {
        char pattern[] = "/tmp/rundle-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~Sandbox() {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::string command = "rm -rf '" + dir_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }
    const std::string& dir() const { return dir_; }

    // Starts Rundle with argument 0 `argv0` and the given arguments; stderr goes to a file of
    // the sandbox named after the process.
    pid_t start(const std::vector<std::string>& args, const std::string& argv0 = "/opt/bin/RundleTestPage") {
        std::string errPath = dir_ + "/stderr." + std::to_string(starts_++);
        std::vector<std::string> argv = {argv0};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_t pid = startSandboxedRundle(dir_, errPath, std::move(argv));
        errPaths_[pid] = errPath;
        running_.push_back(pid);
        return pid;
    }

    // Waits for the process to end; its exit status, or -1 on a signal or time-out.
    int wait(pid_t pid, double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void stop(pid_t pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::erase(running_, pid);
    }

    std::string stderrOf(pid_t pid) { return readFile(errPaths_[pid]); }

    std::string registryPath() const { return dir_ + "/Plover.conf"; }
    bool registryExists() const {
        struct stat st;
        return stat(registryPath().c_str(), &st) == 0;
    }
    std::vector<Record> registry() const {
        std::string bytes = readFile(registryPath());
        std::vector<Record> records;
        for (size_t at = 0; at + 1032 <= bytes.size(); at += 1032) {
            Record r;
            r.name = std::string(bytes.c_str() + at, strnlen(bytes.c_str() + at, 1024));
            memcpy(&r.port, bytes.data() + at + 1024, 4);
            memcpy(&r.pid, bytes.data() + at + 1028, 4);
            records.push_back(r);
        }
        return records;
    }
    void writeRegistry(const std::vector<Record>& records) {
        std::string bytes;
        for (const Record& r : records) {
            std::string field = r.name;
            field.resize(1024, '\0');
            bytes += field;
            bytes.append(reinterpret_cast<const char*>(&r.port), 4);
            bytes.append(reinterpret_cast<const char*>(&r.pid), 4);
        }
        std::ofstream(registryPath(), std::ios::binary) << bytes;
    }

    // Polls the registry until it holds a record with this pid.
    Record waitForRecord(pid_t pid) {
        for (int i = 0; i < 500; ++i) {
            for (const Record& r : registry())
                if (r.pid == pid) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no registry record for " << pid;
        return Record{"", -1, -1};
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string dir_;
    int starts_ = 0;
    std::vector<pid_t> running_;
    std::map<pid_t, std::string> errPaths_;
};

const std::string fixedPageRequest =
    "GET /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\nx-plover-documentroot: /var/www\ncontent-length: 0\n\n";

void expectFixedPage(const std::string& answer) {
    const std::string head = "HTTP/1.0 200 Harth Plover\ncontent-type: text/html\ncontent-length: 2048\n\n";
    ASSERT_EQ(answer.substr(0, head.size()), head);
    std::string page = answer.substr(head.size());
    EXPECT_EQ(page.size(), 2048u);
    EXPECT_EQ(page.rfind("<html><head><title>Rundle test page</title></head><body>\n", 0), 0u);
    EXPECT_EQ(page.substr(page.size() - 15), "</body></html>\n");
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
    return count;
}

class RundleTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

TEST_F(RundleTest, NoPortNoNumberRecordsTheSystemChosenPort) {
    Sandbox box;
    pid_t first = box.start({});
    Record r = box.waitForRecord(first);
    EXPECT_EQ(r.name, "RundleTestPage");  // the program's file name without its directories
    EXPECT_GT(r.port, 0);
    expectFixedPage(talkToPort(r.port, fixedPageRequest));

    // A second instance of the same name overwrites the record instead of adding one.
    pid_t second = box.start({});
    Record again = box.waitForRecord(second);
    EXPECT_NE(again.port, r.port);
    ASSERT_EQ(box.registry().size(), 1u);
    expectFixedPage(talkToPort(again.port, fixedPageRequest));
    box.stop(first);
    box.stop(second);
}

TEST_F(RundleTest, PortOnlyIsRecordedAndDeadRecordReused) {
    Sandbox box;
    box.writeRegistry({{"Other", 5000, 77}, {"Shop", -1, -1}});
    int port = freePort();
    pid_t pid = box.start({"-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    std::vector<Record> records = box.registry();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "Other");
    EXPECT_EQ(records[0].port, 5000);
    EXPECT_EQ(records[1].name, "Shop");
    EXPECT_EQ(records[1].port, port);
    EXPECT_EQ(records[1].pid, pid);
    box.stop(pid);
}

TEST_F(RundleTest, PortAndNumberRecordNothing) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    EXPECT_FALSE(box.registryExists());
    box.stop(pid);
}

TEST_F(RundleTest, NumberWithoutPortFailsBeforeAnySocket) {
    Sandbox box;
    pid_t pid = box.start({"-n", "1", "Shop"});
    EXPECT_EQ(box.wait(pid), 255);
    std::string err = box.stderrOf(pid);
    EXPECT_NE(err.find("] *** Uncaught exception: KSPortNameRegistrationError: Application Adaptor received application "
                       "instance number from command line argument (1), but no port number.\nexiting!\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("PVSocket"), std::string::npos) << err;
    EXPECT_FALSE(box.registryExists());
}

TEST_F(RundleTest, PortZeroCannotBeRecorded) {
    Sandbox box;
    pid_t pid = box.start({"-p", "0", "Shop"});
    EXPECT_EQ(box.wait(pid), 255);
    std::string err = box.stderrOf(pid);
    EXPECT_NE(err.find("] *** Uncaught exception: KSPortNameRegistrationError: Application Adaptor received port number "
                       "from command line argument (0), but could not communicate it to server adaptor.\nexiting!\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(box.registry().empty());
}

TEST_F(RundleTest, RequestAndItsExactResponse) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    const std::string content = "a=1&a=2&b=x+y%21";
    std::string answer = talkToPort(port,
                                  "POST /cgi-bin/Plover-2/Shop:1@h/Echo.pv:1.2.3$Echo.0 HTTP/1.0\r\n"
                                  "X-Plover-DocumentRoot: /var/www\r\n"
                                  "Content-Type:application/x-www-form-urlencoded\r\n"
                                  "content-length: " +
                                      std::to_string(content.size()) + "\r\n\r\n" + content);
    const std::string body =
        "method-line: POST /cgi-bin/Plover-2/Shop:1@h/Echo.pv:1.2.3$Echo.0 HTTP/1.0\n"
        "document-root: /var/www\n"
        "prefix: /cgi-bin/Plover\n"
        "version: 2\n"
        "application: Shop\n"
        "number: 1\n"
        "host: h\n"
        "page: Echo\n"
        "state: 1.2.3\n"
        "sender: Echo.0\n"
        "header content-type: application/x-www-form-urlencoded\n"
        "header content-length: 16\n"
        "form a: 1, 2\n"
        "form b: x y!\n";
    EXPECT_EQ(answer, "HTTP/1.0 200 Harth Plover\ncontent-type: text/plain\ncontent-length: " +
                          std::to_string(body.size()) + "\n\n" + body);
    box.stop(pid);
}

TEST_F(RundleTest, FailedExchangesGetNoAnswerAndTheNextIsServed) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    EXPECT_EQ(talkToPort(port, "GET /cgi-bin/Shop/Main.pv HTTP/1.0\ncontent-length: 0\n\n"), "");
    expectFixedPage(talkToPort(port, fixedPageRequest));
    EXPECT_EQ(talkToPort(port, "GET /cgi-bin/Plover/Shop/Raise.pv HTTP/1.0\n\n"), "");
    EXPECT_EQ(talkToPort(port, "GET /cgi-bin/Plover/Shop/Main.pv\n\n"), "");
    expectFixedPage(talkToPort(port, fixedPageRequest));
    box.stop(pid);
    std::string err = box.stderrOf(pid);
    EXPECT_EQ(occurrences(err, "] Raised in returning response to client\n"), 3u) << err;
}

// Connections are served one at a time; one that has not sent its request yet must not make
// the requests behind it wait for it.
TEST_F(RundleTest, SilentConnectionDoesNotHoldUpTheNextRequest) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    int silent = connectTo(port);
    ASSERT_GE(silent, 0);
    expectFixedPage(guardedExchange(port, fixedPageRequest));
    close(silent);
    expectFixedPage(talkToPort(port, fixedPageRequest));
    box.stop(pid);
}

// A connection that has sent part of its request, or a head without all of its content,
// holds up no other request, and is closed unanswered once the time-out has passed.
TEST_F(RundleTest, SlowConnectionsHoldUpNoOtherAndAreDroppedAfterTheTimeOut) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"--request-timeout=1", "-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    const std::vector<std::string> slow = {
        "GET /cgi-bin/Plo",
        "POST /cgi-bin/Plover/Shop/Echo.pv HTTP/1.0\nx-plover-documentroot: /var/www\ncontent-length: 10\n\nabc",
    };
    std::vector<int> fds;
    for (const std::string& bytes : slow) {
        int fd = connectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        fds.push_back(fd);
    }
    // Give the host the chance to start on the slow ones before the next request arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    expectFixedPage(guardedExchange(port, fixedPageRequest));
    for (int fd : fds) {
        EXPECT_EQ(readUntilClosed(fd), "");
        close(fd);
    }
    // A head that never ends is not buffered without bound either.
    std::string endless = "GET /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\n";
    while (endless.size() <= 1100 * 1024) endless += "x-filler: " + std::string(100, 'x') + "\n";
    EXPECT_EQ(guardedExchange(port, endless), "");
    expectFixedPage(talkToPort(port, fixedPageRequest));
    box.stop(pid);
    std::string err = box.stderrOf(pid);
    EXPECT_EQ(occurrences(err, "] Dropped a connection: its request did not arrive whole within 1 seconds\n"), 2u)
        << err;
    EXPECT_EQ(occurrences(err, "] Dropped a connection: its request head is longer than 1048576 bytes\n"), 1u) << err;
}

TEST_F(RundleTest, HeaderLineStartingWithNulIsDroppedNotTakenForTheEndOfTheHead) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    std::string request = "POST /cgi-bin/Plover/Shop/Echo.pv HTTP/1.0\nx-plover-documentroot: /var/www\n";
    request += std::string("\0x-smuggled: 1\n", 15);
    request += "content-type: application/x-www-form-urlencoded\ncontent-length: 3\n\na=1";
    std::string answer = talkToPort(port, request);
    EXPECT_NE(answer.find("header content-length: 3\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("form a: 1\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("smuggled"), std::string::npos) << answer;
    box.stop(pid);
}

// Anyone who reaches the port can send headers the gateway would vouch for, so the host
// listens on the loopback address only, unless the setting names others.
TEST_F(RundleTest, ListensOnLoopbackUnlessTheSettingNamesOtherAddresses) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    int other = connectTo(port, "127.0.0.2");
    EXPECT_LT(other, 0) << "listening beyond the loopback address";
    if (other >= 0) close(other);
    box.stop(pid);

    port = freePort();
    pid = box.start({"--listen=127.0.0.2, 127.0.0.3", "-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, fixedPageRequest, "127.0.0.2"));
    expectFixedPage(talkToPort(port, fixedPageRequest, "127.0.0.3"));
    int loopback = connectTo(port);
    EXPECT_LT(loopback, 0) << "listening on an address the setting does not name";
    if (loopback >= 0) close(loopback);
    box.stop(pid);
}

// /tmp is everyone's: a link or another kind of file planted under one of the fixed names must
// not make the host write where it points.
TEST_F(RundleTest, FixedPathsAreNeitherFollowedNorUsedWhenNotPlainFiles) {
    const std::string precious = "precious bytes";
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> plant;
    } cases[] = {
        {"symbolic link", [](const std::string& dir) { (void)!symlink("/tmp/victim", (dir + "/Plover.conf").c_str()); }},
        {"hard link", [](const std::string& dir) { (void)!link((dir + "/victim").c_str(), (dir + "/Plover.conf").c_str()); }},
        {"FIFO", [](const std::string& dir) { mkfifo((dir + "/Plover.conf").c_str(), 0666); }},
        {"directory", [](const std::string& dir) { mkdir((dir + "/Plover.conf").c_str(), 0777); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        std::ofstream(box.dir() + "/victim") << precious;
        c.plant(box.dir());
        pid_t pid = box.start({});
        EXPECT_EQ(box.wait(pid), 255);
        EXPECT_NE(box.stderrOf(pid).find("Application Adaptor could not communicate port number to server adaptor."),
                  std::string::npos)
            << box.stderrOf(pid);
        EXPECT_EQ(Sandbox::readFile(box.dir() + "/victim"), precious);
    }

    // The log: a link in place of the log file is refused and said so; a link as the switch
    // does not switch logging on, while a plain switch of the super-user does.
    {
        Sandbox box;
        std::ofstream(box.dir() + "/victim") << precious;
        std::ofstream(box.dir() + "/logPlover") << "";
        ASSERT_EQ(symlink("/tmp/victim", (box.dir() + "/ApplicationAdaptor.log").c_str()), 0);
        pid_t pid = box.start({});
        box.waitForRecord(pid);
        box.stop(pid);
        EXPECT_EQ(Sandbox::readFile(box.dir() + "/victim"), precious);
        EXPECT_NE(box.stderrOf(pid).find("logPlover: /tmp/ApplicationAdaptor.log is a symbolic link or not a regular "
                                         "file; not logging there\n"),
                  std::string::npos)
            << box.stderrOf(pid);
    }
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "switch is a link" : "switch is a plain file");
        Sandbox box;
        std::ofstream(box.dir() + "/root-file") << "";
        if (linked)
            ASSERT_EQ(symlink("/tmp/root-file", (box.dir() + "/logPlover").c_str()), 0);
        else
            std::ofstream(box.dir() + "/logPlover") << "";
        pid_t pid = box.start({});
        box.waitForRecord(pid);
        box.stop(pid);
        std::string log = Sandbox::readFile(box.dir() + "/ApplicationAdaptor.log");
        EXPECT_EQ(log.find("INFO: -- PVLockOrWait: Opened /tmp/Plover.conf\n") != std::string::npos, !linked) << log;
    }
}

TEST_F(RundleTest, TerminateAnswersThenExitsWithStatusZero) {
    Sandbox box;
    int port = freePort();
    pid_t pid = box.start({"-n", "1", "-p", std::to_string(port), "Shop"});
    expectFixedPage(talkToPort(port, "GET /cgi-bin/Plover/Shop/Terminate.pv HTTP/1.0\n\n"));
    EXPECT_EQ(box.wait(pid), 0);
}

TEST_F(RundleTest, UsageErrors) {
    Sandbox box;
    const std::vector<std::vector<std::string>> rows = {
        {"-n", "2x", "Shop"}, {"-p", "-5", "Shop"}, {"-x", "Shop"}, {"Shop", "extra"},
        {"-d"},               {"-"},                {"-n"},         {"-c", "-v"},
    };
    for (const auto& args : rows) {
        std::string joined;
        for (const std::string& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        pid_t pid = box.start(args);
        EXPECT_EQ(box.wait(pid), 1);
        EXPECT_EQ(box.stderrOf(pid), usage);
    }
    // A refused setting is named on a line of its own before the usage.
    pid_t pid = box.start({"--request-timeout=soon", "Shop"});
    EXPECT_EQ(box.wait(pid), 1);
    EXPECT_EQ(box.stderrOf(pid), "--request-timeout: \"soon\" is not a positive number of seconds\n" + usage);
    EXPECT_FALSE(box.registryExists());
}

TEST_F(RundleTest, NamesFromTheCommandLine) {
    Sandbox box;
    int port = freePort();
    pid_t odd = box.start({"-c", "-p", std::to_string(port), "-", "-odd"});
    expectFixedPage(talkToPort(port, fixedPageRequest));
    box.stop(odd);

    // A name longer than the field is recorded cut, and so never matches itself again. The key
    // directory is there, as on any machine that has served page state, and a name far longer
    // than a file name may be must not stop the instance when it looks for its key.
    std::string keys = box.dir() + "/fixed/var/lib/Plover/PageStateKeys";
    ASSERT_EQ(system(("mkdir -p '" + keys + "' && head -c 32 /dev/zero > '" + keys + "/Bookshop.key'").c_str()), 0);
    std::string longName(1500, 'n');
    pid_t a = box.start({"-p", std::to_string(freePort()), longName});
    box.waitForRecord(a);
    box.stop(a);
    pid_t b = box.start({"-p", std::to_string(freePort()), longName});
    box.waitForRecord(b);
    box.stop(b);
    std::vector<Record> records = box.registry();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "-odd");
    EXPECT_EQ(records[0].port, port);
    EXPECT_EQ(records[1].name, std::string(1023, 'n'));
    EXPECT_EQ(records[2].name, std::string(1023, 'n'));
}

}  // namespace
