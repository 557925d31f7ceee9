// End-to-end guards on what an application's answer may hold, served by the shipped Rundle:
// headers whose name or value would end a header line early are refused, a redirection writes
// its URL into the page as text, a failure's page shows a reference instead of its details
// (the application is not in development mode), and pages carry safety headers by default.
//
// The pages live in tests/e2e/apps/Guarded. Each host runs with a private /tmp (needs root;
// skipped otherwise).

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Guarded";
const std::string prefix = "/cgi-bin/Plover/Guarded/";

class GuardedHost : public RundleComponentsHost {
public:
    GuardedHost() : RundleComponentsHost(realRundle, "Guarded", root) {}
};

class ResponseGuardTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

std::string head(const std::string& answer) { return answer.substr(0, answer.find("\n\n") + 1); }

TEST_F(ResponseGuardTest, HeadersWithLineBreaksOrNulAreRefused) {
    GuardedHost host;
    struct Case {
        const char* what;
        const char* form;    // URL-encoded name and value of the header the script sets
        const char* logged;  // the header as the log names it
        const char* value;   // what of the value must not reach the log
    } cases[] = {
        {"value with CR LF", "name=x-note&value=a%0d%0aSet-Cookie:+stolen=1", "'x-note'", "Set-Cookie"},
        {"value with LF", "name=x-note&value=a%0aSet-Cookie:+stolen=1", "'x-note'", "Set-Cookie"},
        {"value with CR", "name=x-note&value=a%0dSet-Cookie:+stolen=1", "'x-note'", "Set-Cookie"},
        {"cookie value", "name=set-cookie&value=id=1%0d%0aLocation:+http://stolen.example/", "'set-cookie'",
         "stolen.example"},
        {"name with CR LF", "name=x-a%0d%0aSet-Cookie:+stolen=1&value=secret-value",
         "'x-a\\r\\nSet-Cookie: stolen=1'", "secret-value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string before = host.errorOutput();
        std::string answer = host.post(prefix + "Header.pv", c.form);
        EXPECT_EQ(answer.rfind("HTTP/1.0 500 Harth Plover\n", 0), 0u) << answer;
        EXPECT_NE(answer.find("<h3>Plover Application Error:</h3>"), std::string::npos) << answer;
        EXPECT_EQ(head(answer), "HTTP/1.0 500 Harth Plover\ncontent-type: text/html; charset=utf-8\n" + pageSafetyHeaders +
                                    "content-length: " + std::to_string(answer.size() - head(answer).size() - 1) + "\n");
        std::string log = host.errorOutput().substr(before.size());
        EXPECT_NE(log.find(std::string("Response header ") + c.logged +
                           " holds a carriage return, line feed or NUL character; the response was refused."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(c.value), std::string::npos) << log;
    }
    // A NUL typed into a form never reaches a header: form values arrive with U+FFFD in its place.
    std::string typed = host.post(prefix + "Header.pv", "name=x-note&value=a%00stolen");
    EXPECT_EQ(typed.rfind("HTTP/1.0 200 Harth Plover\n", 0), 0u) << typed;
    EXPECT_EQ(head(typed).find('\0'), std::string::npos) << typed;
    // A header without them goes out as it was set.
    std::string fine = host.post(prefix + "Header.pv", "name=x-note&value=fine+text");
    EXPECT_EQ(fine.rfind("HTTP/1.0 200 Harth Plover\n", 0), 0u) << fine;
    EXPECT_NE(head(fine).find("\nx-note: fine text\n"), std::string::npos) << fine;
}

TEST_F(ResponseGuardTest, RedirectionRefusesLineBreaksAndEscapesItsURLInThePage) {
    GuardedHost host;
    std::smatch m;
    std::string jump = host.get(prefix + "Jump.pv");
    ASSERT_TRUE(std::regex_search(jump, m, std::regex("HREF=\"([^\"]+)\">jump<"))) << jump;
    const std::string link = m[1];

    // Another site stays reachable; the URL is text in the body.
    std::string away = host.post(link, "to=http://example.com/a%3Fb%3D%3Cc%3E%26d%3D%22e%22");
    EXPECT_EQ(away.rfind("HTTP/1.0 302 Harth Plover\n", 0), 0u) << away;
    EXPECT_NE(head(away).find("\nlocation: http://example.com/a?b=<c>&d=\"e\"\n"), std::string::npos) << away;
    const std::string shown = "http://example.com/a?b=&lt;c&gt;&amp;d=&quot;e&quot;";
    EXPECT_NE(away.find("This URL has been moved temporarily to <a HREF=\"" + shown + "\">" + shown + "</a>"),
              std::string::npos)
        << away;

    // A NUL typed into a form arrives as U+FFFD and so never reaches the location.
    std::string typed = host.post(link, "to=/a%00b");
    EXPECT_EQ(head(typed).find('\0'), std::string::npos) << typed;
    for (const char* to : {"to=http://example.com/%0d%0aSet-Cookie:+stolen=1", "to=/a%0aSet-Cookie:+stolen=1"}) {
        SCOPED_TRACE(to);
        std::string before = host.errorOutput();
        std::string refused = host.post(link, to);
        EXPECT_EQ(refused.rfind("HTTP/1.0 500 Harth Plover\n", 0), 0u) << refused;
        EXPECT_EQ(refused.find("stolen"), std::string::npos) << refused;
        std::string log = host.errorOutput().substr(before.size());
        EXPECT_NE(log.find("PVRedirectionElement: the location holds a carriage return, line feed or NUL character; "
                           "the redirection was refused."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("stolen"), std::string::npos) << log;
    }
}

TEST_F(ResponseGuardTest, FailuresShowAReferenceAndTheLogHasTheDetails) {
    GuardedHost host;
    struct Case {
        const char* page;
        const char* exception;
        std::vector<std::string> details;  // in the log, never on the page
    } cases[] = {
        {"Statement", "KSGenericException", {"revealSecretStatement:"}},
        {"Query", "KSGenericException", {"SELECT secret_column FROM secret_table", "no such table: secret_table"}},
        {"Parse", "KSGenericException", {"Parse.pvs", root + "/Plover/Guarded/Parse.pv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::string before = host.errorOutput();
        std::string answer = host.get(prefix + c.page + ".pv");
        std::string log = host.errorOutput().substr(before.size());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(
            answer, m,
            std::regex("HTTP/1.0 500 Harth Plover\ncontent-type: text/html; charset=utf-8\n" + pageSafetyHeaders +
                       "content-length: [0-9]+\n\n"
                       "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
                       "Application Name = 'Guarded'<br>Exception Name = '" +
                       std::string(c.exception) + "'<br>Reference: ([0-9a-f]{8})<br></strong><hr>")))
            << answer;
        EXPECT_NE(log.find("    Reference: " + m[1].str() + "\n"), std::string::npos) << log;
        for (const std::string& detail : c.details) {
            EXPECT_EQ(answer.find(detail), std::string::npos) << detail;
            EXPECT_NE(log.find(detail), std::string::npos) << detail << "\n" << log;
        }
        EXPECT_EQ(answer.find(root), std::string::npos);
    }
}

TEST_F(ResponseGuardTest, PagesCarrySafetyHeadersThatTheApplicationMayChange) {
    GuardedHost host;
    EXPECT_EQ(host.get(prefix + "Main.pv"), page("<p>guarded</p>\n"));
    // The header the application sets, under whatever spelling, replaces the default one;
    // the others stay.
    struct Case {
        const char* form;
        const char* set;  // the header line as the application set it
        const char* replaced;
    } cases[] = {
        {"name=Referrer-Policy&value=no-referrer", "Referrer-Policy: no-referrer", "referrer-policy: same-origin\n"},
        {"name=x-content-type-options&value=", "x-content-type-options: ", "x-content-type-options: nosniff\n"},
        {"name=Content-Security-Policy&value=frame-ancestors+https://partner.example",
         "Content-Security-Policy: frame-ancestors https://partner.example",
         "content-security-policy: frame-ancestors 'self'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        std::string answer = host.post(prefix + "Header.pv", c.form);
        std::string expected = "HTTP/1.0 200 Harth Plover\ncontent-type: text/html; charset=utf-8\n" + std::string(c.set) + "\n" +
                               pageSafetyHeaders;
        expected.erase(expected.find(c.replaced), strlen(c.replaced));
        EXPECT_EQ(head(answer), expected + "content-length: 14\n") << answer;
    }
}

}  // namespace
