// End-to-end pages of hyperlinks served by the shipped Rundle over its wire protocol, followed
// the way a browser follows them (a GET of the written URL): action links, a page link, an
// href link, a disabled link, links repeated in rows, a redirection an action returns, and
// creation failures as error pages; and active images, clicked through a server-side image map
// (a POST of the point "x,y", as the gateway forwards the browser's query) or a form.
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

// A temporary redirection to `location`, whose page names `shown`.
std::string redirection(const std::string& location, const std::string& shown) {
    const std::string body = "This URL has been moved temporarily to <a HREF=\"" + shown + "\">" + shown + "</a>";
    return "HTTP/1.0 302 Harth Plover\nlocation: " + location + "\ncontent-type: text/html; charset=utf-8\n" + pageSafetyHeaders + "content-length: " +
           std::to_string(body.size()) + "\n\n" + body;
}

TEST_F(HyperlinkTest, RedirectionReturnedByAnActionGoesToTheCompletedLocation) {
    LinkHost host;
    EXPECT_EQ(host.get(prefix + "LinkJump.pv$LinkJump.0.0"),
              redirection("/Plover/Links/LinkJump.pv/next/page.html", "next/page.html"));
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

// The active-image page as written, with `shown` as what the last action left. Every image
// reads the same image-map file "shapes" of the page's directory: a comment line, the
// rectangle showDetails from 0,0 to 99,49 and the circle showHelp around 150,40 through 150,60.
const std::string picture = prefix + "Picture.pv$Picture.";
std::string picturePage(const std::string& shown) {
    const std::string gif = "SRC=\"/pictures/shapes.gif\"";
    std::string images = "<a  HREF=\"" + picture + "0.0\"><img  ALT=Map ISMAP SRC=\"" + picture + "0.0.src\"></a>";
    for (const char* id : {"0.1", "0.2"}) images += "<a  HREF=\"" + picture + id + "\"><img  ISMAP " + gif + "></a>";
    images += "<img  " + gif + "><a  HREF=\"" + picture + "0.4\"><img  ISMAP " + gif + "></a>";
    return page("<p>" + images + "</p>\n<form  METHOD=post ACTION=\"" + picture +
                "2\"><input  NAME=Picture.2.0 TYPE=image " + gif + "></form>\n<p>" + shown + "</p>\n");
}

TEST_F(HyperlinkTest, ActiveImagesInEachFormServeTheirOwnPicture) {
    LinkHost host;
    // Outside the form an "a" around an "img" with "ismap" and no name; disabled a bare "img";
    // in the form an "input" of type image with its name. The first image serves its own
    // picture (here a page) under the extra component "src", whatever the request carries.
    EXPECT_EQ(host.get(prefix + "Picture.pv"), picturePage(""));
    EXPECT_EQ(host.post(picture + "0.0.src", "99,49"), page("<p>next page</p>\n"));
}

TEST_F(HyperlinkTest, ClicksOnAServerSideImageMap) {
    LinkHost host;
    // The browser appends the point as the query "x,y"; the gateway sends it as form content.
    struct Click {
        const char* image;
        const char* point;
        std::string answer;
    };
    const std::string error = rundleErrorPage("Links", "KSInvalidArgumentException",
                                              "PVRectangularRegion: PVRectangularRegion: Invalid format for rectangle: 0,0", 500);
    const Click clicks[] = {
        {"0.0", "99,49", picturePage("details at 99,49")},  // the rectangle's far corner is inside
        {"0.0", "100,50", picturePage("fallback at 100,50")},
        {"0.0", "150,60", picturePage("help at 150,60")},  // on the circle's edge
        {"0.0", "150,61", picturePage("fallback at 150,61")},
        {"0.1", "99,49", picturePage("details at (null),(null)")},  // regions act for an href image; it binds no x, y
        {"0.1", "100,50", redirection("http://example.com/elsewhere", "http://example.com/elsewhere")},
        {"0.2", "100,50", picturePage("")},  // its href yields nothing
        {"0.3", "10,10", picturePage("")},   // disabled
        {"0.0", "99", picturePage("")},      // no point
        {"0.4", "10,10", error},             // a rect line with one pair, raised by the click
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(std::string(click.image) + " at " + click.point);
        EXPECT_EQ(host.post(picture + click.image, click.point), click.answer);
    }
}

TEST_F(HyperlinkTest, ClicksSubmittedByAForm) {
    LinkHost host;
    // The point is set through x and y before the action runs.
    EXPECT_EQ(host.post(picture + "2", "Picture.2.0.x=150&Picture.2.0.y=45"), picturePage("help at 150,45"));
    EXPECT_EQ(host.post(picture + "2", "Picture.2.0.x=7&Picture.2.0.y=400"), picturePage("fallback at 7,400"));
    EXPECT_EQ(host.post(picture + "2", "Picture.2.0.x=5"), picturePage(""));
}

}  // namespace
