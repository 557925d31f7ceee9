// End-to-end pages of the structural elements served by a real Rundle over its wire protocol:
// repetitions (rows by position, rows named by an identifier, counted passes), a click on an
// image inside the second row, conditionals, escaped strings, generic tags, the recursive
// list over a tree and over a tree that holds itself, a redirection answered by a nested
// component, a no-content answer and creation failures as error pages.
//
// The pages live in tests/e2e/apps/Structural; their controllers are the native test
// components of tests/host/RundleTestStructural.h, which exist under the program name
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

#include "tests/e2e/RundleComponentsHost.h"
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Structural";

class StructHost : public RundleComponentsHost {
public:
    explicit StructHost(std::vector<std::string> options) : RundleComponentsHost("Structural", root, std::move(options)) {}
};

// Every failure here is the application's own, so its page goes out with status 500.
std::string errorPage(const std::string& name, const std::string& reason) {
    return rundleErrorPage("Structural", name, reason, 500);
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
              "HTTP/1.0 302 Harth Plover\ncontent-type: text/html; charset=utf-8\nlocation: /Plover/Structural/StructJump.pv/next/page.html\n" +
                  pageSafetyHeaders + "content-length: " +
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
