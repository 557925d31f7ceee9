// End-to-end pages of the structural elements served by a real Rundle over its wire protocol:
// repetitions (rows by position, rows named by an identifier, counted passes), a click on an
// image inside the second row, conditionals, escaped strings, generic tags, the recursive
// list over a tree and over a tree that holds itself, a redirection answered by a nested
// component, a no-content answer and creation failures as error pages.
//
// The pages live in tests/e2e/apps/Structural; their controllers are the native test
// components of host/RundleTestStructural.h, which exist under the program name
// RundleTestComponents. Each host runs with a private /tmp (needs root; skipped otherwise).

#include <gtest/gtest.h>


#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/mount.h>

#include "tests/PVTestMounts.h"
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Structural";

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// One Rundle of the test components on a port of its own, with a private /tmp.
class StructHost {
public:
    explicit StructHost(std::vector<std::string> options) : port_(freePort()) {
        char pattern[] = "/tmp/rundle-struct-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::vector<std::string> args = {"/opt/bin/RundleTestComponents", "-p", std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("Structural");
        std::string errPath = dir_ + "/stderr";
        pid_ = fork();
        if (pid_ == 0) {
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            if (unshare(CLONE_NEWNS) != 0) _exit(120);
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
            if (!PVMountKeepingProjectVisible(dir_.c_str(), "/tmp")) _exit(122);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(PLOVER_RUNDLE, argv.data());
            _exit(123);
        }
    }
    ~StructHost() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        std::string command = "rm -rf '" + dir_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }

    // A GET of `path` the way the gateway sends it; `root` empty sends no document root.
    std::string get(const std::string& path, const std::string& documentRoot = root) {
        std::string request = "GET " + path + " HTTP/1.0\n";
        if (!documentRoot.empty()) request += "x-plover-documentroot: " + documentRoot + "\n";
        request += "content-length: 0\n\n";
        return talk(request);
    }

    std::string talk(const std::string& request) {
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                fd = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (fd < 0) return "(no connection)";
        size_t done = 0;
        while (done < request.size()) {
            ssize_t n = write(fd, request.data() + done, request.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        std::string answer;
        char buffer[8192];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
        close(fd);
        return answer;
    }

private:
    std::string dir_;
    int port_;
    pid_t pid_ = -1;
};

std::string page(const std::string& content) {
    return "HTTP/1.0 200 Harth Plover\ncontent-type: text/html\ncontent-length: " + std::to_string(content.size()) +
           "\n\n" + content;
}

std::string errorPage(const std::string& name, const std::string& reason) {
    return page("<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
                "Application Name = 'Structural'<br>Exception Name = '" +
                name + "'<br>Exception Reason = '" + reason + "'<br></strong><hr>");
}

const std::string prefix = "/cgi-bin/Plover/Structural/";

class StructuralElementsTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

std::string rowsPage(const std::string& picked) {
    const std::string url = "/cgi-bin/Plover/Structural/StructRows.pv$StructRows.";
    return page("<ul><li>alpha<img  ALT=alpha SRC=\"" + url + "0.0.0.0.1\"></li><li>beta<img  ALT=beta SRC=\"" + url +
                "0.0.1.0.1\"></li><li>gamma<img  ALT=gamma SRC=\"" + url + "0.0.2.0.1\"></li></ul>\n<p><img  ALT=k7 SRC=\"" +
                url + "2.0.k7.0\"><img  ALT=k2 SRC=\"" + url + "2.0.k2.0\"></p>\n<p>012</p>\n<p>picked: " + picked +
                "<img  SRC=\"" + url + "6.2\"></p>\n");
}

std::string treePage(const std::string& picked) {
    const std::string url = "/cgi-bin/Plover/Structural/StructTree.pv$StructTree.0.0.3.";
    return page("[A](A1<img  ALT=A1 SRC=\"" + url + "0.2\">)(A2<img  ALT=A2 SRC=\"" + url + "1.2\">)(A2a<img  ALT=A2a SRC=\"" +
                url + "0.2\">)[B]\n<p>picked: " + picked + "</p>\n");
}

TEST_F(StructuralElementsTest, RepetitionsGiveEachRowItsElementID) {
    StructHost host({});
    // Rows by position (…0.0.<row>…), rows named by their "key" (…2.0.k7…), three counted passes.
    EXPECT_EQ(host.get(prefix + "StructRows.pv"), rowsPage(""));
}

TEST_F(StructuralElementsTest, ClickInTheSecondRowSeesTheSecondEntry) {
    StructHost host({});
    // The image of the second row serves its "value": the action records "item" and answers the page.
    EXPECT_EQ(host.get(prefix + "StructRows.pv$StructRows.0.0.1.0.1"), rowsPage("beta"));
    EXPECT_EQ(host.get(prefix + "StructRows.pv$StructRows.0.0.2.0.1"), rowsPage("gamma"));
    // An ID that no row has any more (a fourth row) runs no action.
    EXPECT_EQ(host.get(prefix + "StructRows.pv$StructRows.0.0.3.0.1"), rowsPage(""));
}

TEST_F(StructuralElementsTest, NoContentResultKeepsTheBrowserOnItsPage) {
    StructHost host({});
    // The image's value answers a no-content element: status only, no headers, no body.
    EXPECT_EQ(host.get(prefix + "StructRows.pv$StructRows.6.2"), "HTTP/1.0 204 Harth Plover\n\n");
}

TEST_F(StructuralElementsTest, ConditionalsStringsAndGenericTags) {
    StructHost host({});
    // A number zero shows its body, no value hides it; the string is escaped and its template
    // text ignored; table and br have static classes, blink has none.
    EXPECT_EQ(host.get(prefix + "StructShow.pv"),
              page("zero shows\n<p>Fish &amp; Chips &lt;today&gt;</p>\n<table  BORDER=1><tr><td>cell</td></tr></table>"
                   "<br><blink  TITLE=\"Fish &amp; Chips &lt;today&gt;\">on</blink>\n"));
}

TEST_F(StructuralElementsTest, RecursiveListWalksTheTreeAndTheFirstMatchWins) {
    StructHost host({});
    // A1 and A2a (a child of A2) share an element ID, as do A2 and B's (absent) first child.
    EXPECT_EQ(host.get(prefix + "StructTree.pv"), treePage(""));
    // The click at the shared ID is answered by A1, visited before A2a.
    EXPECT_EQ(host.get(prefix + "StructTree.pv$StructTree.0.0.3.0.2"), treePage("A1"));
    EXPECT_EQ(host.get(prefix + "StructTree.pv$StructTree.0.0.3.1.2"), treePage("A2"));
}

TEST_F(StructuralElementsTest, TreeThatHoldsItselfStopsAtTheNestingLimit) {
    StructHost host({});
    EXPECT_EQ(host.get(prefix + "StructCycle.pv"),
              errorPage("KSGenericException", "PVRecursiveList: lists nested deeper than 512 levels."));
    // the host carries on
    EXPECT_EQ(host.get(prefix + "StructTree.pv"), treePage(""));
}

TEST_F(StructuralElementsTest, RedirectionAnswersWithTheCompletedLocation) {
    StructHost host({});
    const std::string body = "This URL has been moved temporarily to <a HREF=\"next/page.html\">next/page.html</a>";
    EXPECT_EQ(host.get(prefix + "StructJump.pv"),
              "HTTP/1.0 302 Harth Plover\ncontent-type: text/html\nlocation: /Plover/Structural/StructJump.pv/next/page.html\n"
              "content-length: " +
                  std::to_string(body.size()) + "\n\n" + body);
}

TEST_F(StructuralElementsTest, CreationFailuresArriveAsErrorPages) {
    StructHost host({});
    const std::string dir = root + "/Plover/Structural/";
    EXPECT_EQ(host.get(prefix + "StructBadRepetition.pv"),
              errorPage("KSGenericException",
                        "Error while parsing Declaration file: StructBadRepetition.pvd.<br>Path: " + dir +
                            "StructBadRepetition.pv.<br>PVRepetition: PVRepetition: 'list' or 'count' attributes missing "
                            "or 'list' is present but 'item' is missing, or 'item' is not settable or 'index' is not "
                            "settable."));
    EXPECT_EQ(host.get(prefix + "StructBadGeneric.pv"),
              errorPage("KSGenericException",
                        "Error while parsing Declaration file: StructBadGeneric.pvd.<br>Path: " + dir +
                            "StructBadGeneric.pv.<br>PVGenericContainer: elementName attribute must be present and it "
                            "must be a constant."));
}

}  // namespace
