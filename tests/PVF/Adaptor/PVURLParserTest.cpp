/*
 * Tests PVParseURL against a table of URLs, each with the status and pieces it must yield. Further
 * tests check that pieces point into the caller's text and that PVURLWrite output parses back to
 * the same pieces. The grammar the table exercises is a prefix ending in the Plover marker, then
 * an optional -version, then /name with optional :number and @host. After that come an optional
 * /page.pv with :state, and $sender.
 */
#include "PVF/Adaptor/PVURLParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// nullptr stands for an absent piece, "" for a piece present but empty.
struct URLCase {
    const char* name;
    const char* url;
    // 0 is success. The table shows 2 for no marker, 3 for a bad version part, 4 for a bad name, 5
    // for a non-digit or empty instance, 6 for an empty host and 8 for a malformed state.
    int status;
    // A failing parse can still fill the pieces read before the failure, so the prefix is present
    // even at status 3.
    const char* prefix;
    const char* version;
    // This is compared only on success or when given, because a failure may leave the name unset.
    const char* application;
    const char* number;
    const char* host;
    const char* page;
    const char* state;
    const char* sender;
};

// Several rows fix choices the parser makes. A colon with no page is the instance number, and a
// trailing slash is dropped unless a sender follows. "Main.pv" with no slash before it stays the
// name. A state allows digits with at most two dots and no trailing dot. Only the last "$" starts
// the sender, so in "$a:b$e" the text ":b" is read as a non-digit instance, giving status 5.
const URLCase kCases[] = {
    {"full", "/cgi-bin/Plover-2/Shop:1@server7/Main.pv:3.17.4$Main.0.5", 0, "/cgi-bin/Plover", "2", "Shop", "1",
     "server7", "Main", "3.17.4", "Main.0.5"},
    {"name only", "/cgi-bin/Plover/Shop", 0, "/cgi-bin/Plover", nullptr, "Shop", nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"name with directory and page", "/cgi-bin/Plover/Examples/Hello/Main.pv", 0, "/cgi-bin/Plover", nullptr,
     "Examples/Hello", nullptr, nullptr, "Main", nullptr, nullptr},
    {"colon without page is the instance", "/cgi-bin/Plover/Shop:3", 0, "/cgi-bin/Plover", nullptr, "Shop", "3",
     nullptr, nullptr, nullptr, nullptr},
    {"trailing slash dropped", "/cgi-bin/Plover/Shop/", 0, "/cgi-bin/Plover", nullptr, "Shop", nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"trailing slash kept before sender", "/cgi-bin/Plover/Shop/$1", 0, "/cgi-bin/Plover", nullptr, "Shop/",
     nullptr, nullptr, nullptr, nullptr, "1"},
    {"empty version", "/cgi-bin/Plover-/Shop", 3, "/cgi-bin/Plover", nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"colon after marker", "/cgi-bin/Plover:x/Shop", 3, "/cgi-bin/Plover", nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"nothing after marker", "/cgi-bin/Plover", 3, "/cgi-bin/Plover", nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"version without dash", "/cgi-bin/Ploverx/Shop", 3, "/cgi-bin/Plover", nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr},
    {"empty name", "/cgi-bin/Plover/", 4, "/cgi-bin/Plover", nullptr, "", nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"at sign stays in name", "/cgi-bin/Plover/Sh@p:1/Main.pv", 4, "/cgi-bin/Plover", nullptr, "Sh@p", "1", nullptr,
     "Main", nullptr, nullptr},
    {"empty host", "/cgi-bin/Plover/Shop@/Main.pv", 6, "/cgi-bin/Plover", nullptr, nullptr, nullptr, "", "Main",
     nullptr, nullptr},
    {"instance not digits", "/cgi-bin/Plover/Shop:1x@h/Main.pv", 5, "/cgi-bin/Plover", nullptr, nullptr, "1x", "h",
     "Main", nullptr, nullptr},
    {"empty instance", "/cgi-bin/Plover/Shop:/Main.pv", 5, "/cgi-bin/Plover", nullptr, nullptr, "", nullptr, "Main",
     nullptr, nullptr},
    {"state with three dots", "/cgi-bin/Plover/Shop/Main.pv:1.2.3.4", 8, "/cgi-bin/Plover", nullptr, nullptr,
     nullptr, nullptr, "Main", "1.2.3.4", nullptr},
    {"state with two dots", "/cgi-bin/Plover/Shop/Main.pv:1.2.3", 0, "/cgi-bin/Plover", nullptr, "Shop", nullptr,
     nullptr, "Main", "1.2.3", nullptr},
    {"state ending in dot", "/cgi-bin/Plover/Shop/Main.pv:12.", 8, "/cgi-bin/Plover", nullptr, nullptr, nullptr,
     nullptr, "Main", "12.", nullptr},
    {"state with a letter", "/cgi-bin/Plover/Shop/Main.pv:1a", 8, "/cgi-bin/Plover", nullptr, nullptr, nullptr,
     nullptr, "Main", "1a", nullptr},
    {"empty state", "/cgi-bin/Plover/Shop/Main.pv:", 0, "/cgi-bin/Plover", nullptr, "Shop", nullptr, nullptr, "Main",
     "", nullptr},
    {"empty sender", "/cgi-bin/Plover/Shop/Main.pv$", 0, "/cgi-bin/Plover", nullptr, "Shop", nullptr, nullptr, "Main",
     nullptr, ""},
    {"sender may hold delimiters", "/cgi-bin/Plover/Shop/Main.pv$a/b:c@d", 0, "/cgi-bin/Plover", nullptr, "Shop",
     nullptr, nullptr, "Main", nullptr, "a/b:c@d"},
    {"last dollar starts the sender", "/cgi-bin/Plover/Shop/Main.pv$a:b$e", 5, "/cgi-bin/Plover", nullptr, nullptr,
     "b", nullptr, nullptr, nullptr, "e"},
    {"no marker", "/cgi-bin/Shop/Main.pv", 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"only marker after slash", "/cgi-bin//Plover/Shop", 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"doubled-slash marker skipped", "//Plover/x/Plover/Shop", 0, "//Plover/x/Plover", nullptr, "Shop", nullptr,
     nullptr, nullptr, nullptr, nullptr},
    {"marker at the start", "/Plover/Shop", 0, "/Plover", nullptr, "Shop", nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"exe marker", "/cgi-bin/Plover.exe-1.2/Shop@localhost", 0, "/cgi-bin/Plover.exe", "1.2", "Shop", nullptr,
     "localhost", nullptr, nullptr, nullptr},
    {"empty text", "", 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"page without slash is part of the name", "/cgi-bin/Plover/Main.pv:3", 0, "/cgi-bin/Plover", nullptr,
     "Main.pv", "3", nullptr, nullptr, nullptr, nullptr},
    {"host and instance with page and state", "/cgi-bin/Plover/Demo/Shop:12@h.example/Cart.pv:7.8$Cart.1", 0,
     "/cgi-bin/Plover", nullptr, "Demo/Shop", "12", "h.example", "Cart", "7.8", "Cart.1"},
};

// An absent piece must also report length 0. A present one must match exactly, including the empty
// string.
void expectPiece(const char* what, const PVURLPiece& piece, const char* expected) {
    if (!expected) {
        EXPECT_FALSE(piece.present()) << what << " should be absent, is '" << piece.view() << "'";
        EXPECT_EQ(piece.length, 0u) << what;
    } else {
        EXPECT_TRUE(piece.present()) << what << " should be present";
        EXPECT_EQ(piece.view(), expected) << what;
    }
}

}  // namespace

TEST(PVParseURL, GrammarTable) {
    for (const URLCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.url);
        PVURLComponents r;
        // The status is both returned and stored in r.status, and the two must agree.
        EXPECT_EQ(PVParseURL(&r, c.url), c.status);
        EXPECT_EQ(r.status, c.status);
        // r.url is a view of the whole input, even when parsing fails.
        EXPECT_EQ(r.url.view(), c.url);
        expectPiece("prefix", r.prefix, c.prefix);
        expectPiece("version", r.version, c.version);
        // Skipped on a failure whose row leaves the name unset, since the parser may leave it
        // unfilled.
        if (c.status == 0 || c.application) expectPiece("application", r.applicationName, c.application);
        expectPiece("number", r.applicationNumber, c.number);
        expectPiece("host", r.applicationHost, c.host);
        expectPiece("page", r.pageName, c.page);
        expectPiece("state", r.stateID, c.state);
        expectPiece("sender", r.senderID, c.sender);
    }
}

TEST(PVParseURL, NullTextIsStatusOne) {
    PVURLComponents r;
    // A null pointer fails with PVURLNoText (status 1) and leaves even url absent.
    EXPECT_EQ(PVParseURL(&r, nullptr), PVURLNoText);
    EXPECT_FALSE(r.url.present());
    EXPECT_FALSE(r.prefix.present());
}

TEST(PVParseURL, PiecesPointIntoTheText) {
    const char* url = "/cgi-bin/Plover/Shop/Main.pv:1.2.3$x";
    PVURLComponents r;
    ASSERT_EQ(PVParseURL(&r, url), 0);
    EXPECT_EQ(r.prefix.start, url);
    // "Shop" begins at offset 16, after the 15-character prefix and its slash. "Main" begins at
    // 21, and the sender at 35, just past "$".
    EXPECT_EQ(r.applicationName.start, url + 16);
    EXPECT_EQ(r.pageName.start, url + 21);
    EXPECT_EQ(r.senderID.start, url + 35);
}

TEST(PVURLWrite, WritesPiecesInOrder) {
    PVURLParts parts;
    parts.prefix = "/cgi-bin/Plover";
    parts.version = "2";
    parts.applicationName = "Shop";
    parts.applicationNumber = "1";
    parts.applicationHost = "server7";
    parts.pageName = "Main";
    parts.stateID = "3.17.4";
    parts.senderID = "Main.0.5";
    EXPECT_EQ(PVURLWrite(parts), "/cgi-bin/Plover-2/Shop:1@server7/Main.pv:3.17.4$Main.0.5");

    PVURLParts noPage;
    noPage.prefix = "/p/Plover";
    noPage.applicationName = "Shop";
    noPage.stateID = "1.2.3";  // a state without a page is not written
    EXPECT_EQ(PVURLWrite(noPage), "/p/Plover/Shop");
}

// Every combination of present and absent pieces survives writing and re-reading.
TEST(PVURLWrite, WriteThenReadGivesTheSamePieces) {
    using Opt = std::optional<std::string_view>;
    // The lists mix absent pieces, empty ones where the grammar allows them, and values containing
    // delimiter characters. The name is never absent.
    const Opt versions[] = {std::nullopt, "2", "1.0b"};
    const std::string_view names[] = {"Shop", "Examples/Hello", "a"};
    const Opt numbers[] = {std::nullopt, "0", "42"};
    const Opt hosts[] = {std::nullopt, "server7", "h.example.org"};
    const Opt pages[] = {std::nullopt, "Main", "x.y"};
    const Opt states[] = {std::nullopt, "", "3", "3.17.4"};
    const Opt senders[] = {std::nullopt, "", "Main.0.5", "a/b:c@d"};
    int combinations = 0;
    for (const Opt& v : versions)
        for (std::string_view n : names)
            for (const Opt& num : numbers)
                for (const Opt& h : hosts)
                    for (const Opt& p : pages)
                        for (const Opt& s : states)
                            for (const Opt& snd : senders) {
                                // The aggregate order is prefix, version, name, number, host,
                                // page, state and sender.
                                PVURLParts parts{"/cgi-bin/Plover", v, n, num, h, p, s, snd};
                                std::string url = PVURLWrite(parts);
                                SCOPED_TRACE(url);
                                PVURLComponents r;
                                // ASSERT stops the whole test at the first combination that fails
                                // to parse.
                                ASSERT_EQ(PVParseURL(&r, url.c_str()), 0);
                                auto same = [](const PVURLPiece& piece, const Opt& want) {
                                    return want ? piece.present() && piece.view() == *want : !piece.present();
                                };
                                EXPECT_EQ(r.prefix.view(), "/cgi-bin/Plover");
                                EXPECT_TRUE(same(r.version, v));
                                EXPECT_EQ(r.applicationName.view(), n);
                                EXPECT_TRUE(same(r.applicationNumber, num));
                                EXPECT_TRUE(same(r.applicationHost, h));
                                EXPECT_TRUE(same(r.pageName, p));
                                // A state is written only together with a page, so without a page
                                // it must come back absent.
                                EXPECT_TRUE(same(r.stateID, p ? s : Opt()));
                                EXPECT_TRUE(same(r.senderID, snd));
                                ++combinations;
                            }
    // 3^5 × 4^2 = 3888 combinations.
    EXPECT_EQ(combinations, 3 * 3 * 3 * 3 * 3 * 4 * 4);
}
