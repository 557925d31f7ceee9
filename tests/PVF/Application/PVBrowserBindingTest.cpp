/*
 * Tests how a browser is tied to its conversations by a cookie. The cookie's name comes from the
 * application name, and the secret is read back from a request's Cookie header. The tests also
 * cover making fresh secrets, building the Set-Cookie value, and the PVBrowserBinding object that
 * maps store IDs to secrets. The static helpers are tested first. Then one binding object is
 * tested, and its bind, admits, forget, isBound and count calls all share that object's table. A
 * secret is accepted only as 32 lower-case hex characters, which is the form of the shared
 * `secret` constant.
 */
#include "PVF/Application/PVBrowserBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

#include "PVF/Element/PVRequest.h"

namespace {

// Builds a GET request whose only header is the given cookie. A null cookie gives no header at
// all, so secretOfRequest is also tried on a request without a Cookie header.
KSRef<PVRequest> requestWithCookie(const char* cookie) {
    KSRef<KSDictionary> headers =
        cookie ? KSDictionary::dictionaryWithPairs({{KSStr("cookie"), KSStr(cookie)}}) : KSDictionary::dictionaryWithPairs({});
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop HTTP/1.0").get(), headers.get(), nullptr, KSStr("/srv").get(), nullptr);
}

// Thirty-two lower-case hex digits: exactly the length and alphabet secretOfRequest accepts.
const std::string secret = "0123456789abcdef0123456789abcdef";

TEST(PVBrowserBinding, TheCookieNameHoldsOnlyWhatACookieNameMay) {
    // Each byte outside letters, digits, '.', '-' and '_' becomes one '_'. So the two UTF-8 bytes
    // of the accented letter in "Caf\xC3\xA9" give "Caf__", and spaces, '=', ';', ',', '"' and '/'
    // all give '_'.
    struct Case {
        const char* application;
        const char* name;
    } cases[] = {
        {"Shop", "Plover-Shop"},
        {"My Shop", "Plover-My_Shop"},
        {"a=b;c,d\"e/f", "Plover-a_b_c_d_e_f"},
        {"Caf\xC3\xA9", "Plover-Caf__"},
        {"x.y-z_1", "Plover-x.y-z_1"},
    };
    for (const Case& c : cases) EXPECT_EQ(PVBrowserBinding::cookieName(c.application), c.name) << c.application;
}

TEST(PVBrowserBinding, OnlyAWellFormedSecretUnderTheApplicationsNameIsTheBrowsers) {
    const std::string good = "Plover-Shop=" + secret;
    // A value of the wrong form does not stop the search: in "Plover-Shop=zz; good", the later
    // well-formed value is taken. Spaces around the name and value are trimmed. A name that only
    // starts with the wanted one ("Plover-Shops") never matches, and a name with no '=' gives the
    // empty string.
    struct Case {
        const char* what;
        std::string cookie;
        std::string secret;
    } cases[] = {
        {"alone", good, secret},
        {"among others", "a=1; " + good + "; b=2", secret},
        {"with spaces around", "a=1;  Plover-Shop = " + secret + " ", secret},
        {"the first good one of two", "Plover-Shop=zz; " + good, secret},
        {"another application's", "Plover-Bank=" + secret, ""},
        {"a longer name", "Plover-Shops=" + secret, ""},
        {"too short", "Plover-Shop=" + secret.substr(1), ""},
        {"too long", good + "0", ""},
        {"upper case", "Plover-Shop=0123456789ABCDEF0123456789ABCDEF", ""},
        {"empty", "Plover-Shop=", ""},
        {"no value", "Plover-Shop", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PVBrowserBinding::secretOfRequest(requestWithCookie(c.cookie.c_str()).get(), "Plover-Shop"), c.secret)
            << c.what;
    EXPECT_EQ(PVBrowserBinding::secretOfRequest(requestWithCookie(nullptr).get(), "Plover-Shop"), "");
}

// The 64 draws must all match the pattern and be distinct. The last check feeds a fresh secret
// through the parser, so what freshSecret makes is exactly secretLength long and is accepted back.
TEST(PVBrowserBinding, SecretsAreFreshHexOfOneHundredTwentyEightBits) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string s = PVBrowserBinding::freshSecret();
        EXPECT_TRUE(std::regex_match(s, std::regex("[0-9a-f]{32}"))) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(PVBrowserBinding::secretOfRequest(
                  requestWithCookie(("Plover-Shop=" + PVBrowserBinding::freshSecret()).c_str()).get(), "Plover-Shop")
                  .size(),
              PVBrowserBinding::secretLength);
}

// HttpOnly and SameSite=Lax are always added after the path. "; Secure" is appended only when the
// last argument is true.
TEST(PVBrowserBinding, TheCookieIsForTheSessionThePrefixAndNoOtherSite) {
    EXPECT_EQ(PVBrowserBinding::cookieValue("Plover-Shop", secret, "/cgi-bin/Plover/", false),
              "Plover-Shop=" + secret + "; Path=/cgi-bin/Plover/; HttpOnly; SameSite=Lax");
    EXPECT_EQ(PVBrowserBinding::cookieValue("Plover-Shop", secret, "/shop/Plover/", true),
              "Plover-Shop=" + secret + "; Path=/shop/Plover/; HttpOnly; SameSite=Lax; Secure");
}

TEST(PVBrowserBinding, AConversationAdmitsOnlyItsBrowsersSecret) {
    PVBrowserBinding binding;
    const std::string other(32, 'f');
    // The holder callback says every store ID is still held, so nothing is dropped while this test
    // binds.
    binding.bind("1.5", secret, [](const std::string&) { return true; });
    struct Case {
        const char* storeID;
        std::string secret;
        bool admitted;
    } cases[] = {
        {"1.5", secret, true},  {"1.5", other, false}, {"1.5", "", false},
        {"1.5", secret.substr(1), false}, {"2.7", secret, false},
    };
    // A wrong, empty or one-character-short secret is refused, and so is the right secret under
    // another store ID.
    for (const Case& c : cases) EXPECT_EQ(binding.admits(c.storeID, c.secret), c.admitted) << c.storeID << " " << c.secret;
    // Binding the same store ID again replaces its secret: the new one is admitted and the old one
    // no longer is.
    binding.bind("1.5", other, [](const std::string&) { return true; });
    EXPECT_TRUE(binding.admits("1.5", other)) << "rebound";
    EXPECT_FALSE(binding.admits("1.5", secret));
    binding.forget("1.5");
    EXPECT_FALSE(binding.isBound("1.5"));
}

TEST(PVBrowserBinding, BindingsOfConversationsTheStoreNoLongerHoldsAreDropped) {
    PVBrowserBinding binding;
    // The store holds only the conversations with an even sequence number.
    auto held = [](const std::string& storeID) { return std::stoi(storeID) % 2 == 0; };
    size_t most = 0;
    for (int i = 0; i < 20000; ++i) {
        binding.bind(std::to_string(i) + ".1", secret, held);
        most = std::max(most, binding.count());
    }
    // Of the 20000 IDs bound, 10000 are even. The count must stay under twice that plus 1024, so
    // bind drops unheld bindings as it goes rather than only at the end.
    EXPECT_LE(most, 2 * 10000u + 1024) << "never much more than twice what the store holds";
    for (const char* kept : {"0.1", "5000.1", "19998.1"}) EXPECT_TRUE(binding.admits(kept, secret)) << kept;
    for (const char* dropped : {"1.1", "5001.1"}) EXPECT_FALSE(binding.isBound(dropped)) << dropped;
}

}  // namespace
