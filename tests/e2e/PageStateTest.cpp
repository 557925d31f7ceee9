// End-to-end tests of state kept in the page: the host writes a page's state, sealed, into
// hidden fields, takes it back from the submitted form and keeps nothing of it in between. The
// pages TestStateCounter and TestStateOther (tests/e2e/apps/root1) count their requests in a
// persistent key and hold a state storage element of 40 bytes a field inside a static form.
//
// Each host runs sandboxed (private /tmp; needs root) with its key file in a directory of the
// build tree, so that two hosts one after the other can share it.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "PVF/Application/PVPageStateSeal.h"
#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root1 = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/root1";

// A directory for key files that the sandboxed hosts see at the same path.
class KeyDirectory {
public:
    KeyDirectory() {
        std::string pattern = std::string(PLOVER_BINARY_DIR) + "/pagestate-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~KeyDirectory() {
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
    }
    std::string path;
};

std::vector<std::string> withKeyFile(const std::string& keyFile) { return {"--page-state-key=" + keyFile}; }

class Host : public RundleComponentsHost {
public:
    explicit Host(const std::string& keyFile) : RundleComponentsHost("Shop", root1, withKeyFile(keyFile)) {}
};

// What a browser would submit from a generated page: the form's action and its fields.
struct Form {
    std::string action;
    std::vector<std::pair<std::string, std::string>> fields;  // name, value as shown in the page
    int count = -1;                                           // the counter the page shows

    std::string content() const {
        std::string out;
        for (const auto& [name, value] : fields) {
            if (!out.empty()) out += '&';
            out += name + "=";
            for (char c : unescaped(value)) {
                if (c == '<') out += "%3C";
                else if (c == '>') out += "%3E";
                else if (c == ' ') out += '+';
                else out += c;
            }
        }
        return out;
    }
    static std::string unescaped(std::string v) {
        for (auto [entity, ch] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (size_t at; (at = v.find(entity)) != std::string::npos;) v.replace(at, strlen(entity), ch);
        return v;
    }
};

Form formOf(const std::string& page) {
    Form form;
    std::smatch m;
    static const std::regex action("<form  METHOD=post ACTION=\"([^\"]*)\">");
    if (std::regex_search(page, m, action)) form.action = m[1];
    // A value is quoted only when it holds a space (a piece of more than four bytes).
    static const std::regex field("<input  TYPE=hidden NAME=(PVState\\.[0-9]+) VALUE=(\"([^\"]*)\"|[^ >]*)>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), field); it != std::sregex_iterator(); ++it)
        form.fields.emplace_back((*it)[1], (*it)[3].matched ? (*it)[3].str() : (*it)[2].str());
    static const std::regex count("<img  ALT=([0-9]+) ");
    if (std::regex_search(page, m, count)) form.count = std::stoi(m[1]);
    return form;
}

const std::string unverified =
    page("<h3>Plover Application Error:</h3><hr><strong>The saved state of this page could not be verified, so none "
         "of it was used.<br></strong><a href=\"/cgi-bin/Plover/Shop\">Start page of Shop</a><hr>",
         400);

class PageStateTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
    KeyDirectory keys;
    std::string keyFile() const { return keys.path + "/Shop.key"; }
};

TEST_F(PageStateTest, ACounterLivesInThePageAcrossSubmissionsAndARestart) {
    Form form;
    {
        Host host(keyFile());
        std::string first = host.get("/cgi-bin/Plover/Shop/TestStateCounter.pv");
        form = formOf(first);
        ASSERT_EQ(form.count, 1) << first;
        // Any instance may answer the form: its URL names none.
        EXPECT_TRUE(std::regex_match(form.action, std::regex("/cgi-bin/Plover/Shop/TestStateCounter\\.pv:1\\.[0-9]+\\.0"
                                                             "\\$TestStateCounter\\.0")))
            << form.action;
        ASSERT_GE(form.fields.size(), 2u) << "40-byte fields cut the sealed state into several";
        EXPECT_EQ(form.fields[0].first, "PVState.0");

        struct stat st;
        ASSERT_EQ(stat(keyFile().c_str(), &st), 0) << "the missing key file is made";
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 32);

        for (int expected = 2; expected <= 6; ++expected) {
            std::string next = host.submit(form.action, form.content());
            form = formOf(next);
            ASSERT_EQ(form.count, expected) << next;
            // The store kept nothing: the state ID alone, without the fields, starts afresh.
            EXPECT_EQ(formOf(host.get(form.action)).count, 1);
        }
    }
    // A new instance with the same key file carries on where the page left off.
    Host again(keyFile());
    std::string next = again.submit(form.action, form.content());
    EXPECT_EQ(formOf(next).count, 7) << next;
}

TEST_F(PageStateTest, StateThatDoesNotOpenRestoresNothingAndSaysSo) {
    KeyDirectory otherKeys;
    Form mine, other, foreign;
    {
        Host stranger(otherKeys.path + "/Shop.key");
        foreign = formOf(stranger.get("/cgi-bin/Plover/Shop/TestStateCounter.pv"));
    }
    Host host(keyFile());
    mine = formOf(host.get("/cgi-bin/Plover/Shop/TestStateCounter.pv"));
    other = formOf(host.get("/cgi-bin/Plover/Shop/TestStateOther.pv"));
    ASSERT_GE(mine.fields.size(), 2u);
    ASSERT_EQ(foreign.count, 1);

    Form flipped = mine;
    std::string& value = flipped.fields[0].second;
    size_t digit = value.find_first_of("0123456789abcdef", 10);
    value[digit] = value[digit] == '0' ? '1' : '0';
    Form dropped = mine;
    dropped.fields.pop_back();
    Form otherPage = mine;
    otherPage.fields = other.fields;
    Form otherKey = mine;
    otherKey.fields = foreign.fields;

    struct Case {
        const char* name;
        const Form& form;
    } cases[] = {
        {"one hex digit flipped", flipped},
        {"last piece dropped", dropped},
        {"pieces from another page", otherPage},
        {"pieces sealed under another key", otherKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.post(c.form.action, c.form.content()), unverified);
    }
    std::string log = host.standardError();
    size_t warnings = 0;
    for (size_t at = 0; (at = log.find("WARN: page state of page 'TestStateCounter' in application 'Shop' could not be "
                                        "verified",
                                        at)) != std::string::npos;
         ++at)
        ++warnings;
    EXPECT_EQ(warnings, 4u) << log;
    // Nothing of the refused state reached the store: the untouched form still counts on.
    EXPECT_EQ(formOf(host.submit(mine.action, mine.content())).count, 2);
}

// The bytes a form's state fields carry, and the same form carrying `sealed` instead (40
// bytes a field, as the page writes them).
std::string sealedStateOf(const Form& form) {
    std::string hex;
    for (const auto& field : form.fields)
        for (char c : field.second)
            if (isxdigit(static_cast<unsigned char>(c))) hex += c;
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}
Form withSealedState(Form form, const std::string& sealed) {
    form.fields.clear();
    static constexpr char digits[] = "0123456789abcdef";
    for (size_t at = 0; at < sealed.size(); at += 40) {
        std::string value = "<";
        for (char c : sealed.substr(at, 40)) {
            value += digits[static_cast<unsigned char>(c) >> 4];
            value += digits[static_cast<unsigned char>(c) & 0xF];
        }
        form.fields.emplace_back("PVState." + std::to_string(at / 40), value + ">");
    }
    return form;
}

TEST_F(PageStateTest, StateOlderThanTheApplicationsLifetimeIsRefused) {
    Host host(keyFile());
    Form form = formOf(host.get("/cgi-bin/Plover/Shop/TestStateCounter.pv"));
    ASSERT_EQ(form.count, 1);
    // The test holds the key too, so it can seal the same state as of another time.
    std::array<unsigned char, PVPageStateSeal::keyLength> key{};
    std::ifstream(keyFile(), std::ios::binary).read(reinterpret_cast<char*>(key.data()), key.size());
    KSRef<PVPageStateSeal> seal = PVPageStateSeal::sealWithKey(key);
    KSRef<KSString> shop = KSStr("Shop"), page = KSStr("TestStateCounter");
    // Sealed for this browser: its secret is part of what the seal binds.
    const std::string secret = host.cookies()["Plover-Shop"];
    KSRef<KSData> plain = seal->openData(KSData::dataWithBytes(sealedStateOf(form)).get(), shop.get(), page.get(),
                                         PVPageStateSeal::defaultLifetime, std::time(nullptr), secret);
    ASSERT_TRUE(plain) << "the page's state opens with the key file's key";

    // root1's Shop keeps page state for an hour (its Application.plist).
    const std::time_t now = std::time(nullptr);
    struct Case {
        const char* name;
        std::time_t sealedAt;
        bool accepted;
    } cases[] = {
        {"sealed a minute ago", now - 60, true},
        {"sealed almost an hour ago", now - 3300, true},
        {"sealed an hour and a minute ago", now - 3660, false},
        {"sealed a year ago", now - 365 * 86400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form aged =
            withSealedState(form, seal->sealData(plain.get(), shop.get(), page.get(), c.sealedAt, secret)->str());
        std::string answer = host.submit(aged.action, aged.content());
        if (c.accepted)
            EXPECT_EQ(formOf(answer).count, 2) << answer;
        else
            EXPECT_EQ(answer, unverified);
    }
}

TEST_F(PageStateTest, StateOpensOnlyWithTheCookieOfTheBrowserItWasWrittenFor) {
    Host host(keyFile());
    host.cookies().clear();
    Form form = formOf(host.get("/cgi-bin/Plover/Shop/TestStateCounter.pv"));
    ASSERT_EQ(form.count, 1);
    ASSERT_EQ(host.cookies().count("Plover-Shop"), 1u) << "a page carrying its state gives a new browser its secret";
    const std::string secret = host.cookies()["Plover-Shop"];
    form = formOf(host.submit(form.action, form.content()));
    ASSERT_EQ(form.count, 2);
    struct Case {
        const char* what;
        const char* cookie;
    } cases[] = {
        {"no cookie", nullptr},
        {"another browser's secret", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
        {"a secret that is none", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.cookies().clear();
        if (c.cookie) host.cookies()["Plover-Shop"] = c.cookie;
        EXPECT_EQ(host.post(form.action, form.content()), unverified);
    }
    host.cookies() = {{"Plover-Shop", secret}};
    EXPECT_EQ(formOf(host.submit(form.action, form.content())).count, 3);
}

TEST_F(PageStateTest, AKeyFileOthersMayReadFailsThePageAndTheLogSaysWhy) {
    Host host(keyFile());
    // Placed once the instance answers, past its start-up check, so the page that needs it finds it.
    std::string started = host.get("/cgi-bin/Plover/Shop/Main.pv");
    ASSERT_EQ(started.rfind("HTTP/1.0 200 Harth Plover\n", 0), 0u) << started;
    std::ofstream(keyFile()) << std::string(32, 'k');
    chmod(keyFile().c_str(), 0644);
    std::string answer = host.get("/cgi-bin/Plover/Shop/TestStateCounter.pv");
    EXPECT_EQ(answer.rfind("HTTP/1.0 500 Harth Plover\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("<h3>Plover Application Error:</h3>"), std::string::npos) << answer;
    EXPECT_EQ(formOf(answer).fields.size(), 0u);
    std::string why = "Page state key file '" + keyFile() +
                      "' has mode 0644: group or others may use it; it must be 0600 (it is left as it is).";
    EXPECT_NE(host.standardError().find(why), std::string::npos) << host.standardError();
    struct stat st;
    ASSERT_EQ(stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(PageStateTest, AnUnusableKeyFileStopsTheInstanceWithItsMessage) {
    // A directory where the key file belongs cannot be read, not even by the super-user.
    ASSERT_EQ(mkdir(keyFile().c_str(), 0700), 0);
    char pattern[] = "/tmp/rundle-e2e-XXXXXX";
    std::string sandbox = mkdtemp(pattern);
    pid_t pid = startSandboxedRundle(sandbox, sandbox + "/stderr",
                                     {"/opt/bin/RundleTestComponents", "--page-state-key=" + keyFile(), "-p",
                                      std::to_string(freePort()), "Shop"});
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (!WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the instance kept running";
    }
    EXPECT_EQ(WEXITSTATUS(status), 255);
    std::ifstream in(sandbox + "/stderr");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("Page state key file '" + keyFile() + "' cannot be read: it is not a regular file."),
              std::string::npos)
        << err;
    std::string command = "rm -rf '" + sandbox + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

}  // namespace
