// End-to-end tests of real application directories served by Rundle over its wire protocol:
// page lookup, nested components with bindings, the caches, the state store and the error
// page. The applications live in tests/e2e/apps/root1 and root2 (two document roots).
//
// Rundle runs under the program name RundleTestComponents, which registers the native test
// controllers of host/RundleTestComponents.h (TestPanel, TestChild, TestCounter, TestSerial)
// and the <explode> tag. Each host runs in a private mount namespace with its own /tmp, so the
// registry it writes touches nothing else on the machine (needs root; skipped otherwise).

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

#include "tests/e2e/RundleComponentsHost.h"
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string root1 = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/root1";
const std::string root2 = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/root2";

class Host : public RundleComponentsHost {
public:
    explicit Host(std::vector<std::string> options) : RundleComponentsHost("Shop", root1, std::move(options)) {}
};

std::string errorPage(const std::string& name, const std::string& reason) {
    return rundleErrorPage("Shop", name, reason);
}

const std::string mainOfRoot1 = "<html><body><img  ALT=Shop SRC=\"/Plover/Shop/Main.pv/logo.gif\"></body></html>\n";
const std::string mainOfRoot2 = "<html><body>second root</body></html>\n";

std::string serialPage(const char* root, int serial) {
    return page(std::string(root) + " <img  ALT=" + std::to_string(serial) +
                " SRC=\"/Plover/Shop/TestSerial.pv/s.gif\">\n");
}

class RundleApplicationTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

TEST_F(RundleApplicationTest, NoPageNameGivesMain) {
    Host host({});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop"), page(mainOfRoot1));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Main.pv"), page(mainOfRoot1));
}

TEST_F(RundleApplicationTest, NestedComponentsExchangeValuesBothWaysWithAControllerPerOccurrence) {
    Host host({});
    // The first child receives the parent's title, appends "!" and the parent sees the new
    // title after it; the second is bound to a constant, which is never written back. The
    // two occurrences have their own controllers (serials 1 and 2).
    const std::string expected =
        "<img  ALT=parent SRC=\"/Plover/Shop/TestPanel.pv/b.gif\">"
        "<img  ALT=parent! TITLE=1 SRC=\"/Plover/Shop/TestChild.pv/v.gif\">"
        "<img  ALT=parent! SRC=\"/Plover/Shop/TestPanel.pv/a.gif\">"
        "<img  ALT=Hi! TITLE=2 SRC=\"/Plover/Shop/TestChild.pv/v.gif\">\n";
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestPanel.pv"), page(expected));
}

TEST_F(RundleApplicationTest, WithoutCachingEveryRequestMakesNewControllers) {
    Host host({});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 1));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 2));
}

TEST_F(RundleApplicationTest, WithCachingThePageControllerIsKeptUntilTheDocumentRootChanges) {
    Host host({"-c"});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 1));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 1));
    // Another document root clears every cache: its own template and a new controller.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv", root2), serialPage("second", 2));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop", root2), page(mainOfRoot2));
    // A request without a document root keeps the last one.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv", ""), serialPage("second", 2));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv", root1), serialPage("first", 3));
    // A version in the URL is another location (which holds nothing here).
    EXPECT_EQ(host.get("/cgi-bin/Plover-2/Shop/TestSerial.pv", root1),
              errorPage("KSInvalidArgumentException",
                        "Cannot find HTML template for component named TestSerial. Component may not exist."));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv", root1), serialPage("first", 5));
}

TEST_F(RundleApplicationTest, CommandLineDocumentRootWins) {
    Host host({"-d", root2});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop", root1), page(mainOfRoot2));
}

TEST_F(RundleApplicationTest, ErrorPages) {
    Host host({});
    // The first request without any document root has nothing to fall back on.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop", ""),
              errorPage("KSInvalidArgumentException", "Document root missing for PVApplication request handling."));
    struct Case {
        const char* path;
        const char* name;
        const char* reason;
    } cases[] = {
        {"/cgi-bin/Plover/Shop/Nope.pv", "KSInvalidArgumentException",
         "Cannot find HTML template for component named Nope. Component may not exist."},
        {"/cgi-bin/Plover/Shop/Bad.pv", "KSGenericException",
         "Error while parsing HTML file 'Bad.html' in component 'Bad.pv':<br>The explode tag cannot be made."},
        {"/cgi-bin/Plover/Shop/Main.pv:12", "KSInvalidArgumentException", "Invalid state ID: 12."},
        {"/cgi-bin/Plover/Shop/Main.pv:1.2", "KSInvalidArgumentException", "Invalid state ID: 1.2."},
        {"/cgi-bin/Plover/Shop/Main.pv:", "KSInvalidArgumentException", "Invalid state ID: ."},
    };
    for (const Case& c : cases) EXPECT_EQ(host.get(c.path), errorPage(c.name, c.reason)) << c.path;
    // The host carries on.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop"), page(mainOfRoot1));
}

TEST_F(RundleApplicationTest, PersistentValuesSurviveUnderOneConversation) {
    Host host({});
    const std::regex form("<form  METHOD=post ACTION=\"/cgi-bin/Plover/Shop/TestCounter.pv:1\\.([0-9]+)\\.([0-9]+)"
                          "\\$TestCounter\\.0\"></form><img  ALT=([0-9]+) SRC=\"/Plover/Shop/TestCounter.pv/c.gif\">\n$");
    std::smatch m;
    std::string first = host.get("/cgi-bin/Plover/Shop/TestCounter.pv");
    ASSERT_TRUE(std::regex_search(first, m, form)) << first;
    std::string random = m[1];
    EXPECT_EQ(m[2], "0");
    EXPECT_EQ(m[3], "1");

    std::string second = host.get("/cgi-bin/Plover/Shop/TestCounter.pv:1." + random + ".0");
    ASSERT_TRUE(std::regex_search(second, m, form)) << second;
    EXPECT_EQ(m[1], random);
    EXPECT_EQ(m[2], "1");
    EXPECT_EQ(m[3], "2");

    // An older state ID of the conversation restores its latest values.
    std::string third = host.get("/cgi-bin/Plover/Shop/TestCounter.pv:1." + random + ".0");
    ASSERT_TRUE(std::regex_search(third, m, form)) << third;
    EXPECT_EQ(m[2], "2");
    EXPECT_EQ(m[3], "3");

    // A conversation the store does not know is no error: the values start afresh.
    std::string unknown = host.get("/cgi-bin/Plover/Shop/TestCounter.pv:9.9.9");
    EXPECT_NE(unknown.find("ACTION=\"/cgi-bin/Plover/Shop/TestCounter.pv:9.9.3$TestCounter.0\"></form><img  ALT=1 "),
              std::string::npos)
        << unknown;

    // A page without persistent values carries no state ID.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 1));
}

}  // namespace
