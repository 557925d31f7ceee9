// End-to-end tests of conversations bound to the browser that started them, on the real Rundle:
// the cookie a new browser gets, a conversation's URL used without that cookie (a leaked link),
// two conversations of one browser, a renewed secret, and the setting that turns binding off.
//
// The application (tests/e2e/apps/Bound) counts the pages of a conversation in a session
// variable; Renew.pv also renews the browser's secret. Each request here says exactly which
// cookie it carries (none, or "Plover-Bound=SECRET"), as a browser or whoever holds a leaked
// URL would send it. Each host runs with a private /tmp (needs root; skipped otherwise).

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Bound";

// What one answer shows: the conversation its form continues, the count, and the secret of
// the binding cookie it sets ("" for none) with the rest of that cookie's line.
struct Visit {
    std::string conversation;
    int count = -1;
    std::string secret;
    std::string attributes;
    std::string answer;
};

class BoundHost : public RundleComponentsHost {
public:
    explicit BoundHost(const std::string& application = "Bound", const std::string& documentRoot = root)
        : RundleComponentsHost(realRundle, application, documentRoot),
          application_(application),
          documentRoot_(documentRoot) {}

    // A GET of `page` (with its state ID, if any) carrying exactly the header lines `extra`.
    Visit visit(const std::string& page, const std::string& extra = "") { return send("GET", page, extra); }
    // The same with another method (an empty form for a POST).
    Visit send(const std::string& method, const std::string& page, const std::string& extra = "") {
        Visit v;
        v.answer = talkRaw(method + " /cgi-bin/Plover/" + application_ + "/" + page + " HTTP/1.0\nx-plover-documentroot: " +
                           documentRoot_ + "\n" + extra + "content-length: 0\n\n");
        std::smatch m;
        static const std::regex form("ACTION=\"/cgi-bin/Plover/[A-Za-z]+/[A-Za-z]+\\.pv:([0-9]+\\.[0-9]+)\\.[0-9]+"
                                     "\\$[A-Za-z]+\\.0\"></form>([0-9]+)\n");
        if (std::regex_search(v.answer, m, form)) {
            v.conversation = m[1];
            v.count = std::stoi(m[2]);
        }
        for (const std::string& line : setCookieLines(v.answer)) {
            static const std::regex binding("Plover-[A-Za-z]+=([0-9a-f]*)(.*)");
            if (std::regex_match(line, m, binding)) {
                v.secret = m[1];
                v.attributes = m[2];
            }
        }
        return v;
    }
    static std::string cookie(const std::string& secret) { return "cookie: Plover-Bound=" + secret + "\n"; }

private:
    std::string application_;
    std::string documentRoot_;
};

class BrowserBindingTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

const std::string warning = "WARN: a request for conversation %s of application Bound came without its browser's "
                            "cookie; a fresh conversation was started";

std::string warningFor(const std::string& conversation) {
    std::string line = warning;
    return line.replace(line.find("%s"), 2, conversation);
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST_F(BrowserBindingTest, ABrowserGetsOneSecretForAllItsConversations) {
    BoundHost host;
    // The cookie lives for the browser's session, for the URLs of the instance's prefix; it is
    // Secure when the request came over HTTPS.
    struct Case {
        const char* extra;
        const char* attributes;
    } cases[] = {
        {"", "; Path=/cgi-bin/Plover/; HttpOnly; SameSite=Lax"},
        {"x-plover-https: on\n", "; Path=/cgi-bin/Plover/; HttpOnly; SameSite=Lax; Secure"},
        {"x-plover-https: off\n", "; Path=/cgi-bin/Plover/; HttpOnly; SameSite=Lax"},
    };
    std::vector<std::string> secrets;
    for (const Case& c : cases) {
        Visit first = host.visit("Count.pv", c.extra);
        EXPECT_EQ(first.count, 1) << first.answer;
        EXPECT_TRUE(std::regex_match(first.secret, std::regex("[0-9a-f]{32}"))) << first.answer;
        EXPECT_EQ(first.attributes, c.attributes) << c.extra;
        for (const std::string& other : secrets) EXPECT_NE(first.secret, other);
        secrets.push_back(first.secret);
    }

    // A second tab of the same browser: a conversation of its own under the same secret, and
    // both go on.
    const std::string secret = secrets.front();
    Visit one = host.visit("Count.pv", BoundHost::cookie(secret));
    Visit two = host.visit("Count.pv", BoundHost::cookie(secret));
    EXPECT_EQ(one.secret, "") << "the browser keeps the secret it has";
    EXPECT_EQ(two.secret, "");
    ASSERT_NE(one.conversation, "");
    ASSERT_NE(one.conversation, two.conversation);
    for (const Visit& tab : {one, two}) {
        Visit again = host.visit("Count.pv:" + tab.conversation + ".0", BoundHost::cookie(secret));
        EXPECT_EQ(again.conversation, tab.conversation);
        EXPECT_EQ(again.count, 2);
        EXPECT_EQ(again.secret, "");
    }
}

TEST_F(BrowserBindingTest, ALeakedURLWithoutTheCookieDoesNotReachTheConversation) {
    BoundHost host;
    Visit owner = host.visit("Count.pv");
    ASSERT_EQ(owner.count, 1) << owner.answer;
    const std::string url = "Count.pv:" + owner.conversation + ".0";
    struct Case {
        const char* what;
        std::string extra;
    } cases[] = {
        {"no cookie", ""},
        {"another browser's secret", BoundHost::cookie(std::string(32, 'a'))},
        {"the secret cut short", BoundHost::cookie(owner.secret.substr(0, 31))},
        {"the secret in upper case", BoundHost::cookie(upper(owner.secret))},
        {"the secret under another application's name", "cookie: Plover-Other=" + owner.secret + "\n"},
    };
    for (const Case& c : cases) {
        Visit leaked = host.visit(url, c.extra);
        EXPECT_EQ(leaked.count, 1) << c.what << "\n" << leaked.answer;
        EXPECT_NE(leaked.conversation, owner.conversation) << c.what;
        EXPECT_NE(leaked.conversation, "") << c.what;
    }
    // Another site's form: a POST without the cookie. Its answer gives no secret, which would
    // replace the one the browser holds, and what it starts goes no further.
    Visit posted = host.send("POST", url);
    EXPECT_EQ(posted.count, 1) << posted.answer;
    EXPECT_NE(posted.conversation, owner.conversation);
    EXPECT_EQ(posted.answer.find("set-cookie"), std::string::npos) << posted.answer;
    Visit followed = host.send("POST", "Count.pv:" + posted.conversation + ".0");
    EXPECT_EQ(followed.count, 1) << followed.answer;
    EXPECT_NE(followed.conversation, posted.conversation);

    const std::string log = host.standardError();
    EXPECT_NE(log.find(warningFor(owner.conversation)), std::string::npos) << log;
    EXPECT_EQ(log.find(owner.secret), std::string::npos) << "the secret is never logged";

    // The browser that started it still has its conversation, untouched by the others.
    Visit back = host.visit(url, BoundHost::cookie(owner.secret));
    EXPECT_EQ(back.conversation, owner.conversation);
    EXPECT_EQ(back.count, 2);
}

TEST_F(BrowserBindingTest, ARenewedSecretRebindsTheConversation) {
    BoundHost host;
    Visit first = host.visit("Count.pv");
    ASSERT_EQ(first.count, 1) << first.answer;
    Visit renewed = host.visit("Renew.pv:" + first.conversation + ".0", BoundHost::cookie(first.secret));
    EXPECT_EQ(renewed.conversation, first.conversation);
    EXPECT_EQ(renewed.count, 2);
    ASSERT_TRUE(std::regex_match(renewed.secret, std::regex("[0-9a-f]{32}"))) << renewed.answer;
    EXPECT_NE(renewed.secret, first.secret);
    EXPECT_EQ(renewed.attributes, "; Path=/cgi-bin/Plover/; HttpOnly; SameSite=Lax");

    const std::string url = "Count.pv:" + first.conversation + ".0";
    Visit old = host.visit(url, BoundHost::cookie(first.secret));
    EXPECT_NE(old.conversation, first.conversation) << "the old secret opens nothing";
    EXPECT_EQ(old.count, 1);
    Visit current = host.visit(url, BoundHost::cookie(renewed.secret));
    EXPECT_EQ(current.conversation, first.conversation);
    EXPECT_EQ(current.count, 3);
}

TEST_F(BrowserBindingTest, BindingOffLeavesTheURLAlone) {
    // The application again, under another name, with binding switched off.
    const std::string unbound = std::string(PLOVER_BINARY_DIR) + "/e2e-unbound-" + std::to_string(getpid());
    const std::string copy = "rm -rf '" + unbound + "' && mkdir -p '" + unbound + "/Plover' && cp -r '" + root +
                             "/Plover/Bound' '" + unbound + "/Plover/Unbound'";
    ASSERT_EQ(system(copy.c_str()), 0);
    std::ofstream(unbound + "/Plover/Unbound/Application.plist") << "{ bindConversationsToBrowser = NO; }\n";
    {
        BoundHost host("Unbound", unbound);
        Visit first = host.visit("Count.pv");
        ASSERT_EQ(first.count, 1) << first.answer;
        EXPECT_EQ(first.answer.find("set-cookie"), std::string::npos) << first.answer;
        Visit again = host.visit("Count.pv:" + first.conversation + ".0");
        EXPECT_EQ(again.conversation, first.conversation);
        EXPECT_EQ(again.count, 2);
        Visit renewed = host.visit("Renew.pv:" + first.conversation + ".0");
        EXPECT_EQ(renewed.count, 3);
        EXPECT_EQ(renewed.answer.find("set-cookie"), std::string::npos) << renewed.answer;
    }
    EXPECT_EQ(system(("rm -rf '" + unbound + "'").c_str()), 0);
}

}  // namespace
