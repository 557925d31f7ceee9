// End-to-end tests of real application directories served by Rundle over its wire protocol:
// page lookup, nested components with bindings, the caches, the state store and the error
// page. The applications live in tests/e2e/apps/root1 and root2 (two document roots).
//
// Rundle runs under the program name RundleTestComponents, which registers the native test
// controllers of tests/host/RundleTestComponents.h (TestPanel, TestChild, TestCounter, TestSerial)
// and the <explode> tag. Each host runs in a private mount namespace with its own /tmp, so the
// registry it writes touches nothing else on the machine (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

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

std::string errorPage(const std::string& name, const std::string& reason, int status) {
    return rundleErrorPage("Shop", name, reason, status);
}

const std::string mainOfRoot1 = "<html><body><img  ALT=Shop SRC=\"/Plover/Shop/Main.pv/logo.gif\"></body></html>\n";
const std::string mainOfRoot2 = "<html><body>second root</body></html>\n";

std::string serialPage(const char* root, int serial) {
    return page(std::string(root) + " <img  ALT=" + std::to_string(serial) +
                " SRC=\"/Plover/Shop/TestSerial.pv/s.gif\">\n");
}

// A document root of the test's own below the build directory (which the host's sandbox keeps
// reachable); each file written makes the directories it needs. Removed at the end.
class ScratchRoot {
public:
    ScratchRoot() {
        std::string pattern = std::string(PLOVER_BINARY_DIR) + "/e2e-docroot-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no scratch document root");
        path = pattern;
    }
    ~ScratchRoot() { std::filesystem::remove_all(path); }
    void write(const std::string& rel, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path + "/" + rel).parent_path());
        std::ofstream(path + "/" + rel, std::ios::binary) << bytes;
    }
    std::string path;
};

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
                        "Cannot find HTML template for component named TestSerial. Component may not exist.", 404));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv", root1), serialPage("first", 5));
}

TEST_F(RundleApplicationTest, WithoutCachingAPageAddedMeanwhileIsFoundOnTheNextRequest) {
    ScratchRoot scratch;
    const std::string& root = scratch.path;
    auto write = [&](const std::string& rel, const std::string& bytes) { scratch.write(rel, bytes); };
    write("Plover/Shop/Main.pv/Main.html", "<b>main</b>");
    {
        RundleComponentsHost host("Shop", root, {});
        EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Main.pv"), page("<b>main</b>"));
        EXPECT_NE(host.get("/cgi-bin/Plover/Shop/Added.pv").find("Plover Application Error"), std::string::npos);
        ASSERT_EQ(mkdir((root + "/Plover/Shop/Added.pv").c_str(), 0755), 0);
        write("Plover/Shop/Added.pv/Added.html", "<i>added</i>");
        EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Added.pv"), page("<i>added</i>"));
        EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Main.pv"), page("<b>main</b>"));
    }
}

TEST_F(RundleApplicationTest, AnApplicationInUTF8ReadsItsTemplatesAsUTF8WithTheReferencesOfHTML) {
    ScratchRoot scratch;
    const std::string& root = scratch.path;
    auto write = [&](const std::string& rel, const std::string& bytes) { scratch.write(rel, bytes); };
    // A byte order mark, text in UTF-8, references of HTML and one byte that is no UTF-8.
    const std::string html = "\xEF\xBB\xBF<p>Gr\xC3\xBC\xC3\x9F" "e&nbsp;&mdash;&#8212; \xFF</p>";
    write("Plover/Shop/Application.plist", "{ encoding = \"UTF-8\"; }");
    write("Plover/Shop/Main.pv/Main.html", html);
    write("Plover/Latin/Application.plist", "{ encoding = \"ISO-8859-1\"; }");
    write("Plover/Latin/Main.pv/Main.html", html);
    {
        RundleComponentsHost host("Shop", root, {});
        const std::string content = "<p>Gr\xC3\xBC\xC3\x9F" "e\xC2\xA0\xE2\x80\x94\xE2\x80\x94 \xEF\xBF\xBD</p>";
        EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Main.pv"),
                  "HTTP/1.0 200 Harth Plover\ncontent-type: text/html; charset=utf-8\n" + pageSafetyHeaders + "content-length: " +
                      std::to_string(content.size()) + "\n\n" + content);
    }
    {
        // An application answering in ISO 8859-1 reads the template alike and writes what
        // ISO 8859-1 cannot hold as character references.
        RundleComponentsHost host("Latin", root, {});
        EXPECT_EQ(host.get("/cgi-bin/Plover/Latin/Main.pv"),
                  latin1Page("<p>Gr\xFC\xDF" "e\xA0&#8212;&#8212; &#65533;</p>"));
    }
}

// Declarations and scripts are read as templates are: UTF-8 when they are, else ISO 8859-1.
TEST_F(RundleApplicationTest, DeclarationsAndScriptsInUTF8OrISO88591KeepTheirCharacters) {
    ScratchRoot scratch;
    const std::string& root = scratch.path;
    auto write = [&](const std::string& rel, const std::string& bytes) { scratch.write(rel, bytes); };
    const std::string html = "<plover name=\"Said\"></plover>|<plover name=\"Kept\"></plover>";
    write("Plover/Words/Main.pv/Main.html", html);
    write("Plover/Words/Main.pv/Main.pvd",
          "Said: PVString { value = \"Zo\xC3\xAB \xE2\x98\x83\"; };\nKept: PVString { value = kept; };\n");
    write("Plover/Words/Main.pv/Main.pvs", "id kept;\n- awake { kept = @\"na\xC3\xAFve \xE2\x80\x94\"; }\n");
    write("Plover/Words/Old.pv/Old.html", html);
    write("Plover/Words/Old.pv/Old.pvd",
          "Said: PVString { value = \"Zo\xEB\"; };\nKept: PVString { value = kept; };\n");
    write("Plover/Words/Old.pv/Old.pvs", "id kept;\n- awake { kept = @\"na\xEFve\"; }\n");
    {
        RundleComponentsHost host(RundleComponentsHost::realRundle, "Words", root);
        EXPECT_EQ(host.get("/cgi-bin/Plover/Words/Main.pv"),
                  page("Zo\xC3\xAB \xE2\x98\x83|na\xC3\xAFve \xE2\x80\x94"));
        EXPECT_EQ(host.get("/cgi-bin/Plover/Words/Old.pv"), page("Zo\xC3\xAB|na\xC3\xAFve"));
    }
}

TEST_F(RundleApplicationTest, CommandLineDocumentRootWins) {
    Host host({"-d", root2});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop", root1), page(mainOfRoot2));
}

TEST_F(RundleApplicationTest, ErrorPages) {
    Host host({});
    // The first request without any document root has nothing to fall back on.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop", ""),
              errorPage("KSInvalidArgumentException", "Document root missing for PVApplication request handling.", 400));
    struct Case {
        const char* path;
        const char* name;
        const char* reason;
        int status;
    } cases[] = {
        {"/cgi-bin/Plover/Shop/Nope.pv", "KSInvalidArgumentException",
         "Cannot find HTML template for component named Nope. Component may not exist.", 404},
        {"/cgi-bin/Plover/Shop/Bad.pv", "KSGenericException",
         "Error while parsing HTML file 'Bad.html' in component 'Bad.pv':<br>The explode tag cannot be made.", 500},
        {"/cgi-bin/Plover/Shop/Main.pv:12", "KSInvalidArgumentException", "Invalid state ID: 12.", 400},
        {"/cgi-bin/Plover/Shop/Main.pv:1.2", "KSInvalidArgumentException", "Invalid state ID: 1.2.", 400},
        {"/cgi-bin/Plover/Shop/Main.pv:", "KSInvalidArgumentException", "Invalid state ID: .", 400},
    };
    for (const Case& c : cases) EXPECT_EQ(host.get(c.path), errorPage(c.name, c.reason, c.status)) << c.path;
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

    // A state ID the instance never issued is no error: the values start afresh, in a new
    // conversation under an ID of the instance's own, and the made-up one is kept nowhere.
    for (const char* next : {"2", "3"}) {
        std::string unknown = host.get("/cgi-bin/Plover/Shop/TestCounter.pv:9.9.9");
        const std::regex fresh(std::string("ACTION=\"/cgi-bin/Plover/Shop/TestCounter.pv:") + next +
                               "\\.[0-9]+\\.[0-9]+\\$TestCounter\\.0\"></form><img  ALT=1 ");
        EXPECT_TRUE(std::regex_search(unknown, fresh)) << unknown;
    }

    // A page without persistent values carries no state ID.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestSerial.pv"), serialPage("first", 1));
}

// Past the store's budget the least recently used conversation goes; its user is told so.
TEST_F(RundleApplicationTest, ConversationsDroppedForTheBudgetAnswerThatTheSessionExpired) {
    Host host({"--state-budget=700"});  // room for one counter's conversation, not two
    const std::regex id("TestCounter.pv:([0-9]+\\.[0-9]+)\\.[0-9]+\\$.*ALT=([0-9]+) ");
    std::smatch m;
    std::string a = host.get("/cgi-bin/Plover/Shop/TestCounter.pv");
    ASSERT_TRUE(std::regex_search(a, m, id)) << a;
    const std::string first = m[1];
    std::string b = host.get("/cgi-bin/Plover/Shop/TestCounter.pv");
    ASSERT_TRUE(std::regex_search(b, m, id)) << b;
    const std::string second = m[1];

    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/TestCounter.pv:" + first + ".0"),
              page("<h3>Your session has expired.</h3><hr>The pages of this session are no longer kept. "
                   "<a href=\"/cgi-bin/Plover/Shop\">Start again</a><hr>"));
    std::string still = host.get("/cgi-bin/Plover/Shop/TestCounter.pv:" + second + ".1");
    ASSERT_TRUE(std::regex_search(still, m, id)) << still;
    EXPECT_EQ(m[1], second);
    EXPECT_EQ(m[2], "2");
}

TEST_F(RundleApplicationTest, ComponentsThatIncludeThemselvesStopAtTheNestingLimit) {
    Host host({});
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Loop.pv"),
              errorPage("KSGenericException",
                        "Component 'Loop' is nested more than 256 levels deep in page 'Loop' (does it include itself?).",
                        500));
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop/Ping.pv"),
              errorPage("KSGenericException",
                        "Component 'Pong' is nested more than 256 levels deep in page 'Ping' (does it include itself?).",
                        500));
    // The host carries on.
    EXPECT_EQ(host.get("/cgi-bin/Plover/Shop"), page(mainOfRoot1));
}

}  // namespace
