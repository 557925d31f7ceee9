// End-to-end pages of hyperlinks served by the shipped Rundle over its wire protocol, followed
// the way a browser follows them (a GET of the written URL): action links, a page link, an
// href link, a disabled link, links repeated in rows, a redirection an action returns, and
// creation failures as error pages.
//
// The pages live in tests/e2e/apps/Links, written in templates, declarations and scripts
// only. Each host runs with a private /tmp (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Links";
const std::string prefix = "/cgi-bin/Plover/Links/";

class LinkHost : public RundleComponentsHost {
public:
    LinkHost() : RundleComponentsHost(realRundle, "Links", root) {}
};

class HyperlinkTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

// The list page as written, with `shown` as what the last action left.
std::string listPage(const std::string& shown) {
    const std::string self = prefix + "LinkList.pv$LinkList.";
    std::string rows;
    for (const char* entry : {"first", "second", "third"})
        rows += "<li><a  HREF=\"" + self + "2.0." + std::to_string(rows.empty() ? 0 : entry[0] == 's' ? 1 : 2) +
                ".0.0\">" + entry + "</a></li>";
    return page("<p><a  HREF=\"" + self + "0.0\">run</a> <a  HREF=\"" + self +
                "0.2\">open</a> <a  HREF=\"http://example.com/a?b=1&amp;c=2\">away</a> <em>off</em> &lt;done&gt;</p>\n<ul>" +
                rows + "</ul>\n<p>" + shown + "</p>\n");
}

TEST_F(HyperlinkTest, FollowingLinks) {
    LinkHost host;
    // Action and page links carry their own element IDs; the href link its URL; the disabled
    // link only its body and, escaped, its string; each row's link its own sender ID.
    EXPECT_EQ(host.get(prefix + "LinkList.pv"), listPage(""));
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.0.0"), listPage("ran"));
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.0.2"), page("<p>next page</p>\n"));
    // Row 2's link runs the action with "item" holding the second entry.
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.2.0.1.0.0"), listPage("second"));
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.2.0.2.0.0"), listPage("third"));
    // The disabled link keeps the browser where it is.
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.0.6"), "HTTP/1.0 204 Harth Plover\n\n");
    // A request naming the href link runs nothing: it has no page to open.
    EXPECT_EQ(host.get(prefix + "LinkList.pv$LinkList.0.4"),
              rundleErrorPage("Links", "KSGenericException", "PVHyperlink: Missing page name.", 500));
}

TEST_F(HyperlinkTest, RedirectionReturnedByAnActionGoesToTheCompletedLocation) {
    LinkHost host;
    const std::string body = "This URL has been moved temporarily to <a HREF=\"next/page.html\">next/page.html</a>";
    EXPECT_EQ(host.get(prefix + "LinkJump.pv$LinkJump.0.0"),
              "HTTP/1.0 302 Harth Plover\nlocation: /Plover/Links/LinkJump.pv/next/page.html\ncontent-type: "
              "text/html\ncontent-length: " + std::to_string(body.size()) + "\n\n" + body);
}

TEST_F(HyperlinkTest, CreationFailuresArriveAsErrorPages) {
    LinkHost host;
    const std::string failure =
        "PVHyperLink: PVHyperlink: 'action' and 'href' and 'pageName' attributes are either all present or missing, or "
        "at least two of these are present at the same time, or 'action' is a constant.";
    for (const char* name : {"LinkBadBoth", "LinkBadConstant"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host.get(prefix + name + ".pv"),
                  rundleErrorPage("Links", "KSGenericException",
                                  "Error while parsing Declaration file: " + std::string(name) + ".pvd.<br>Path: " +
                                      root + "/Plover/Links/" + name + ".pv.<br>" + failure,
                                  500));
    }
}

}  // namespace
