/*
 * Tests PVCommandLine::read, which turns an argv-style word list into the fields of a
 * PVCommandLine. The first word is the program path. read returns false on refusal and, when given
 * a string, fills it with the reason. Table covers the short options -n, -p, -c, -d and -v and the
 * single application name. Settings covers the --name=value settings, their defaults, and the
 * exact message for each refused value. Options and settings come before the name, and nothing may
 * follow it.
 */
#include "PVF/Application/PVCommandLine.h"

#include <gtest/gtest.h>

namespace {

// Prepends a program path, then splits on every single space, so a trailing space yields a final
// empty word. The two-character word '' becomes an empty argument, so "-n '' Shop" gives {path,
// "-n", "", "Shop"}. The loop needs a non-empty line, so "" yields only the path.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out{"/usr/local/bin/Rundle"};
    size_t i = 0;
    while (i <= line.size() && !line.empty()) {
        size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        std::string word = line.substr(i, j - i);
        out.push_back(word == "''" ? std::string() : word);
        i = j + 1;
    }
    return out;
}

// Given options and settings must come before the name; one given after it is refused, as "Shop
// -c" and "Shop --request-timeout=1" show.
TEST(PVCommandLine, Table) {
    // Refused rows set only args and ok. The other fields keep their member defaults and are never
    // compared, because the loop skips them.
    struct {
        const char* args;  // words separated by one space; '' is an empty argument
        bool ok;
        const char* name = nullptr;
        int number = -1;
        int port = -1;
        bool caching = false;
        const char* root = nullptr;     // null: none
        const char* version = nullptr;  // null: none
    } rows[] = {
        {"", true, "Rundle", -1, -1, false, nullptr, nullptr},
        {"-n 2 -p 801 Shop", true, "Shop", 2, 801, false, nullptr, nullptr},
        {"-p 801 -p 802 Shop", true, "Shop", -1, 802, false, nullptr, nullptr},
        {"-c -d /var/www -v 2 Shop", true, "Shop", -1, -1, true, "/var/www", "2"},
        {"- -odd", true, "-odd", -1, -1, false, nullptr, nullptr},
        {"-n '' Shop", true, "Shop", 0, -1, false, nullptr, nullptr},
        {"-c", true, "Rundle", -1, -1, true, nullptr, nullptr},
        {"-d a -d b Shop", true, "Shop", -1, -1, false, "b", nullptr},
        {"-n 2x Shop", false},
        {"-p -5 Shop", false},
        {"-n +5 Shop", false},
        {"-x Shop", false},
        {"Shop extra", false},
        {"-d", false},
        {"-", false},
        {"-v", false},
        {"-n", false},
        {"-p", false},
        {"Shop -c", false},
        {"- Shop extra", false},
        {"-p 99999999999 Shop", false},
    };
    // ASSERT_EQ on the result ends the whole test at the first row whose acceptance differs, so
    // later rows are not reached.
    for (auto& r : rows) {
        SCOPED_TRACE(r.args);
        PVCommandLine cl;
        bool ok = PVCommandLine::read(split(r.args), &cl);
        ASSERT_EQ(ok, r.ok);
        if (!ok) continue;
        EXPECT_EQ(cl.applicationName, r.name);
        EXPECT_EQ(cl.applicationNumber, r.number);
        EXPECT_EQ(cl.applicationPort, r.port);
        EXPECT_EQ(cl.cachingEnabled, r.caching);
        // value_or maps an absent optional to "(none)", and a null expectation maps to the same
        // text, so absent compares equal to absent.
        EXPECT_EQ(cl.defaultDocumentRoot.value_or("(none)"), r.root ? r.root : "(none)");
        EXPECT_EQ(cl.defaultPloverVersion.value_or("(none)"), r.version ? r.version : "(none)");
    }
}

// Settings come as --name=value before the application's name; a refused one says why.
TEST(PVCommandLine, Settings) {
    PVCommandLine cl;
    ASSERT_TRUE(PVCommandLine::read(split("Shop"), &cl));
    EXPECT_EQ(cl.listenAddresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(cl.requestTimeOut, 5.0);
    EXPECT_FALSE(cl.stateBudget);
    EXPECT_FALSE(cl.conversationLimit);
    EXPECT_EQ(cl.databaseBusyTimeOut, 5.0);
    EXPECT_FALSE(cl.pageStateKeyFile);
    EXPECT_FALSE(cl.dataDirectory);
    EXPECT_EQ(cl.requestStatementLimit, 10'000'000u);
    EXPECT_FALSE(cl.fastCGIAddress);
    EXPECT_FALSE(cl.check);

    // Each form accepted for --fastcgi is tried: "unix:" with an absolute path, or ADDRESS:PORT
    // where the address may be bracketed IPv6 or a host name and the port may be as high as 65535.
    for (const char* address : {"unix:/run/plover/Shop.socket", "127.0.0.1:9000", "[::1]:9000", "web:65535"}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(PVCommandLine::read({"Rundle", std::string("--fastcgi=") + address, "Shop"}, &cl));
        EXPECT_EQ(cl.fastCGIAddress, address);
    }

    // --listen is split on commas, with spaces trimmed and empty items dropped. Size suffixes are
    // binary: "2M" is 2 << 20 = 2097152 bytes and "64k" is 64 << 10 = 65536. Settings and short
    // options may be mixed before the name.
    ASSERT_TRUE(PVCommandLine::read({"Rundle", "--listen=127.0.0.2, ::1,,10.0.0.1", "--request-timeout=0.5",
                                     "--request-statement-limit=2500", "--state-budget=2M", "--conversation-limit=64k", "--page-state-key=/etc/k", "--data-directory=/srv/data", "--database-busy-timeout=0.25", "-p",
                                     "80", "Shop"},
                                    &cl));
    EXPECT_EQ(cl.listenAddresses, (std::vector<std::string>{"127.0.0.2", "::1", "10.0.0.1"}));
    EXPECT_EQ(cl.requestTimeOut, 0.5);
    EXPECT_EQ(cl.requestStatementLimit, 2500u);
    EXPECT_EQ(cl.stateBudget, 2u << 20);
    EXPECT_EQ(cl.conversationLimit, 64u << 10);
    EXPECT_EQ(cl.pageStateKeyFile, "/etc/k");
    EXPECT_EQ(cl.dataDirectory, "/srv/data");
    EXPECT_EQ(cl.databaseBusyTimeOut, 0.25);
    EXPECT_EQ(cl.applicationPort, 80);

    // The check mode is a switch, and checks the application named, never the program.
    ASSERT_TRUE(PVCommandLine::read(split("--check -d /var/www Shop"), &cl));
    EXPECT_TRUE(cl.check);
    EXPECT_EQ(cl.applicationName, "Shop");
    EXPECT_EQ(cl.defaultDocumentRoot, "/var/www");
    // --check without a name is refused, and so is --check with a value, because it is a bare
    // switch.
    EXPECT_FALSE(PVCommandLine::read(split("--check"), &cl));
    EXPECT_FALSE(PVCommandLine::read(split("--check=yes Shop"), &cl));

    // Each line is tried alone before "Shop". The message names the setting, quotes the value and
    // says what was wanted. "0K" is zero bytes, "99999999999G" does not fit, "1e6" is refused
    // although it would be a million, and ports 0 and 65536 fall outside ADDRESS:PORT.
    struct {
        const char* arg;
        const char* problem;
    } refused[] = {
        {"--request-timeout=0", "--request-timeout: \"0\" is not a positive number of seconds"},
        {"--request-timeout=inf", "--request-timeout: \"inf\" is not a positive number of seconds"},
        {"--request-timeout=5s", "--request-timeout: \"5s\" is not a positive number of seconds"},
        {"--state-budget=-1", "--state-budget: \"-1\" is not a positive number of bytes"},
        {"--state-budget=0K", "--state-budget: \"0K\" is not a positive number of bytes"},
        {"--state-budget=99999999999G", "--state-budget: \"99999999999G\" is not a positive number of bytes"},
        {"--request-statement-limit=0", "--request-statement-limit: \"0\" is not a positive number of statements"},
        {"--request-statement-limit=1e6", "--request-statement-limit: \"1e6\" is not a positive number of statements"},
        {"--conversation-limit=4MB", "--conversation-limit: \"4MB\" is not a positive number of bytes"},
        {"--database-busy-timeout=0", "--database-busy-timeout: \"0\" is not a positive number of seconds"},
        {"--listen=, ,", "--listen: names no address"},
        {"--listen", "--listen: needs a value (--listen=...)"},
        {"--page-state-key=", "--page-state-key: needs a value (--page-state-key=...)"},
        {"--data-directory=data", "--data-directory: \"data\" is not an absolute path"},
        {"--colour=red", "--colour: no such setting"},
        {"--fastcgi=unix:run/Shop.socket", "--fastcgi: \"unix:run/Shop.socket\" is neither unix:/absolute/path nor ADDRESS:PORT"},
        {"--fastcgi=127.0.0.1", "--fastcgi: \"127.0.0.1\" is neither unix:/absolute/path nor ADDRESS:PORT"},
        {"--fastcgi=127.0.0.1:0", "--fastcgi: \"127.0.0.1:0\" is neither unix:/absolute/path nor ADDRESS:PORT"},
        {"--fastcgi=:9000", "--fastcgi: \":9000\" is neither unix:/absolute/path nor ADDRESS:PORT"},
        {"--fastcgi=127.0.0.1:65536", "--fastcgi: \"127.0.0.1:65536\" is neither unix:/absolute/path nor ADDRESS:PORT"},
    };
    for (auto& r : refused) {
        SCOPED_TRACE(r.arg);
        std::string problem;
        EXPECT_FALSE(PVCommandLine::read({"Rundle", r.arg, "Shop"}, &cl, &problem));
        EXPECT_EQ(problem, r.problem);
    }
    // After the name nothing may follow, settings included; "--" alone is no setting.
    EXPECT_FALSE(PVCommandLine::read({"Rundle", "Shop", "--request-timeout=1"}, &cl));
    EXPECT_FALSE(PVCommandLine::read({"Rundle", "--", "Shop"}, &cl));
}

}  // namespace
