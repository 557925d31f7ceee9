// End-to-end post/redirect/get on the shipped Rundle: an action reached by a POST is answered
// with 303 See Other to a GET of the page it produced; that GET serves the page once, and the
// same URL fetched again generates the page anew without running the action. Pages that carry
// their state give it to their links, and the application's session stays with the
// conversation whatever the page carries.
//
// The applications live in tests/e2e/apps/Prg: Prg (post/redirect/get as it comes), OnePost
// (postRedirectGet = NO) and KeyedState (Prg's page of rows, whose links carry only a key). Each host runs with a private /tmp (needs root).

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Prg";

class Host : public RundleComponentsHost {
public:
    explicit Host(const std::string& application)
        : RundleComponentsHost(application, root, {"--page-state-key=/tmp/" + application + ".key"}, "Rundle",
                               PLOVER_RUNDLE) {}
};

class PostRedirectGetTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

std::string firstMatch(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find('\n')); }
std::string location(const std::string& answer) { return firstMatch(answer, "\nlocation: ([^\n]*)\n"); }
std::string formAction(const std::string& answer) { return firstMatch(answer, "ACTION=\"([^\"]*)\""); }
std::string body(const std::string& answer) {
    size_t at = answer.find("\n\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 2);
}

// The links of a page, in page order (the entity a URL's "&" would be written as undone).
std::vector<std::string> links(const std::string& answer) {
    std::vector<std::string> found;
    static const std::regex href("<a  HREF=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(answer.begin(), answer.end(), href); it != std::sregex_iterator(); ++it)
        found.push_back(std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&"));
    return found;
}

// What the gateway makes of a browser's GET: a query becomes the content of a POST.
std::string follow(Host& host, const std::string& url) {
    size_t mark = url.find('?');
    if (mark == std::string::npos) return host.get(url);
    return host.post(url.substr(0, mark), url.substr(mark + 1));
}

// A form submitted and its redirect followed, as a browser does: the redirect URL and the page.
struct Submitted {
    std::string redirect;
    std::string page;
};
Submitted submit(Host& host, const std::string& action, const std::string& content) {
    std::string answer = host.post(action, content);
    EXPECT_EQ(statusLine(answer), "HTTP/1.0 303 Harth Plover") << answer;
    Submitted result{location(answer), ""};
    EXPECT_EQ(body(answer), "See <a href=\"" + result.redirect + "\">the result</a>.");
    if (!result.redirect.empty()) result.page = follow(host, result.redirect);
    return result;
}

TEST_F(PostRedirectGetTest, APostIsAnsweredWithARedirectToItsPageAndAReloadRunsNothing) {
    Host host("Prg");
    std::string first = host.get("/cgi-bin/Plover/Prg/Counter.pv");
    ASSERT_NE(first.find("<p>count </p>"), std::string::npos) << first;
    Submitted up = submit(host, formAction(first), "Counter.0.1=Up");
    // The address bar shows the page being shown, of the conversation the POST continued.
    EXPECT_TRUE(std::regex_match(up.redirect, std::regex("/cgi-bin/Plover/Prg/Counter\\.pv:[0-9]+\\.[0-9]+\\.[0-9]+\\$PVKept\\.[0-9a-f]{32}")))
        << up.redirect;
    EXPECT_NE(up.page.find("<p>count 1</p>"), std::string::npos) << up.page;
    EXPECT_EQ(statusLine(up.page), "HTTP/1.0 200 Harth Plover");
    // Reloads: the kept page went with the first GET; the page is generated anew, the action
    // does not run again.
    for (int reload = 0; reload < 2; ++reload) {
        std::string again = host.get(up.redirect);
        EXPECT_EQ(statusLine(again), "HTTP/1.0 200 Harth Plover") << again;
        EXPECT_NE(again.find("<p>count 1</p>"), std::string::npos) << again;
    }
    // The page's own form goes on counting from there.
    Submitted next = submit(host, formAction(up.page), "Counter.0.1=Up");
    EXPECT_NE(next.page.find("<p>count 2</p>"), std::string::npos) << next.page;
    EXPECT_NE(next.redirect, up.redirect);
}

TEST_F(PostRedirectGetTest, WithPostRedirectGetOffAPostIsAnsweredWithItsPage) {
    Host host("OnePost");
    std::string first = host.get("/cgi-bin/Plover/OnePost/Counter.pv");
    std::string answer = host.post(formAction(first), "Counter.0.1=Up");
    EXPECT_EQ(statusLine(answer), "HTTP/1.0 200 Harth Plover") << answer;
    EXPECT_EQ(location(answer), "");
    EXPECT_NE(answer.find("<p>count 1</p>"), std::string::npos) << answer;
    // Sent again (a reload that resubmits), the action runs again.
    const std::string action = formAction(answer);
    EXPECT_NE(host.post(action, "Counter.0.1=Up").find("<p>count 2</p>"), std::string::npos);
    EXPECT_NE(host.post(action, "Counter.0.1=Up").find("<p>count 3</p>"), std::string::npos);
}

TEST_F(PostRedirectGetTest, AnErrorOfAPostIsAnsweredDirectly) {
    Host host("Prg");
    // A state ID of two parts passes the URL grammar and fails in the store.
    std::string answer = host.post("/cgi-bin/Plover/Prg/Counter.pv:1.2$Counter.0", "Counter.0.1=Up");
    EXPECT_EQ(statusLine(answer), "HTTP/1.0 400 Harth Plover") << answer;
    EXPECT_NE(answer.find("Invalid state ID: 1.2."), std::string::npos) << answer;
}

TEST_F(PostRedirectGetTest, ARowLinkOfAPageStatePageOpensTheRowThatWasShown) {
    struct Case {
        const char* application;
        const char* query;  // what the links carry of the sealed state
    } cases[] = {
        {"Prg", "PVState=[0-9a-f]+"},
        // pageStateInLinksLimit = 1: the state stays in the instance, the links carry its key.
        {"KeyedState", "PVStateKey=[0-9a-f]{32}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.application);
        const std::string application = c.application;
        Host host(application);
        std::string first = host.get("/cgi-bin/Plover/" + application + "/Rows.pv");
        ASSERT_NE(first.find("<li><a  HREF=\""), std::string::npos) << first;
        // Sorted by a submission of the form.
        Submitted sorted = submit(host, formAction(first), "Rows.0.1=Sort");
        ASSERT_NE(sorted.page.find(">cherry</a>"), std::string::npos) << sorted.page;
        ASSERT_LT(sorted.page.find(">cherry</a>"), sorted.page.find(">apple</a>")) << sorted.page;
        ASSERT_NE(sorted.page.find("NAME=PVState.0"), std::string::npos) << sorted.page;
        // A page that carries its state names no instance, in its redirect as in its links.
        EXPECT_TRUE(std::regex_match(sorted.redirect, std::regex("/cgi-bin/Plover/" + application +
                                                                 "/Rows\\.pv:[0-9.]+\\$PVKept\\.[0-9a-f]{32}\\?" + c.query)))
            << sorted.redirect;
        std::vector<std::string> rows = links(sorted.page);
        ASSERT_EQ(rows.size(), 4u) << sorted.page;
        for (const std::string& link : rows)
            EXPECT_TRUE(std::regex_match(link, std::regex("/cgi-bin/Plover/" + application + "/Rows\\.pv:[0-9.]+\\$Rows[0-9.]+\\?" +
                                                          c.query)))
                << link;
        // The first row shown is cherry: its link brings the sorted order back and opens it.
        std::string opened = follow(host, rows[0]);
        if (statusLine(opened) == "HTTP/1.0 303 Harth Plover") opened = follow(host, location(opened));
        EXPECT_NE(opened.find("<p>opened cherry</p>"), std::string::npos) << opened;
        // A reload of the redirect URL after its kept page is gone rebuilds the sorted page
        // from the state the URL carries.
        std::string reloaded = follow(host, sorted.redirect);
        EXPECT_NE(reloaded.find(">cherry</a>"), std::string::npos) << reloaded;
        EXPECT_LT(reloaded.find(">cherry</a>"), reloaded.find(">apple</a>")) << reloaded;
    }
}

TEST_F(PostRedirectGetTest, TheSessionSurvivesAPageStatePageAndItsLinks) {
    Host host("Prg");
    std::string name = host.get("/cgi-bin/Plover/Prg/Name.pv");
    Submitted rows = submit(host, formAction(name), "Name.0.0=Ann&Name.0.1=Go");
    ASSERT_NE(rows.page.find("PVState.0"), std::string::npos) << rows.page;
    std::vector<std::string> found = links(rows.page);
    ASSERT_FALSE(found.empty()) << rows.page;
    const std::string who = found.back();
    // With the state the link carries, and without it: the session is the conversation's.
    for (const std::string& link : {who, who.substr(0, who.find('?'))}) {
        std::string shown = follow(host, link);
        if (statusLine(shown) == "HTTP/1.0 303 Harth Plover") shown = follow(host, location(shown));
        EXPECT_NE(body(shown).find("<p>visitor Ann</p>"), std::string::npos) << link << "\n" << shown;
    }
}

}  // namespace
