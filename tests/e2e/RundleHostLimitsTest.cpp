// End-to-end limits of the shipped Rundle: what one request or one conversation may take of
// an instance, so that one user's page cannot take the instance from the others. The pages
// live in tests/e2e/apps/Scripted. Each host runs with a private /tmp (needs root; skipped
// otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>

#include "PVF/Data/PVDatabase.h"
#include "tests/e2e/RundleComponentsHost.h"

namespace {

const std::string root = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Scripted";
const std::string prefix = "/cgi-bin/Plover/Scripted/";

class RundleHostLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
    }
};

RundleComponentsHost realHost(std::vector<std::string> settings) {
    return RundleComponentsHost("Scripted", root, std::move(settings), "Rundle", PLOVER_RUNDLE);
}

std::string statementLimitReason(const std::string& limit) {
    return "The request ran more than " + limit +
           " script statements; it was stopped so that it cannot hold up the application's other users. A "
           "script probably loops without end (the host's limit is --request-statement-limit).";
}

// The store ID ("sequence.random") of the first state ID in the counter page's form.
std::string counterConversation(const std::string& answer) {
    std::smatch m;
    if (!std::regex_search(answer, m, std::regex("Counter.pv:([0-9]+\\.[0-9]+)\\.[0-9]+\\$"))) return "(none)";
    return m[1];
}

std::string counterValue(const std::string& answer) {
    std::smatch m;
    if (!std::regex_search(answer, m, std::regex("</form>([0-9]+)\n"))) return "(none)";
    return m[1];
}

// A script that never stops, and a repetition of two thousand million rows, end with the error
// page once the request has run its statements; the conversation it ran in keeps its values,
// and the instance answers the next request.
TEST_F(RundleHostLimitsTest, RequestThatRunsTooLongEndsWithTheErrorPage) {
    struct {
        const char* name;
        std::vector<std::string> settings;
        const char* page;
        std::string limit;
    } cases[] = {
        {"endless loop, default limit", {}, "Loop.pv", "10000000"},
        {"endless loop, own limit", {"--request-statement-limit=5000"}, "Loop.pv", "5000"},
        {"rows of a repetition", {"--request-statement-limit=5000"}, "Rows.pv", "5000"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RundleComponentsHost host = realHost(c.settings);
        std::string first = host.get(prefix + "Counter.pv");
        std::string conversation = counterConversation(first);
        ASSERT_EQ(counterValue(first), "1") << first;
        EXPECT_EQ(host.get(prefix + c.page + ":" + conversation + ".0"),
                  rundleErrorPage("Scripted", "KSGenericException", statementLimitReason(c.limit), 500));
        std::string again = host.get(prefix + "Counter.pv:" + conversation + ".0");
        EXPECT_EQ(counterConversation(again), conversation) << again;
        EXPECT_EQ(counterValue(again), "2") << again;
        EXPECT_EQ(host.get(prefix + "Plain.pv"), page("<p>Hello</p>\n"));
    }
}

const std::string expiredPage =
    page("<h3>Your session has expired.</h3><hr>The pages of this session are no longer kept. "
         "<a href=\"/cgi-bin/Plover/Scripted\">Start again</a><hr>");

// One user's page that keeps more than a conversation may is refused with the error page,
// and that user's conversation is the one dropped: the other user's goes on.
TEST_F(RundleHostLimitsTest, ConversationOverItsLimitIsDroppedAlone) {
    RundleComponentsHost host = realHost({"--conversation-limit=16K", "--state-budget=64K"});
    const std::string other = counterConversation(host.get(prefix + "Counter.pv"));
    const std::string mine = counterConversation(host.get(prefix + "Counter.pv"));
    const std::string refused = rundleErrorPage(
        "Scripted", "KSGenericException",
        "This conversation's state grew to more than 16384 bytes, the most one conversation may keep (the host's "
        "--conversation-limit), so it was dropped.",
        500);
    EXPECT_EQ(host.get(prefix + "Big.pv"), refused);
    EXPECT_EQ(host.get(prefix + "Big.pv:" + mine + ".0"), refused);
    EXPECT_EQ(host.get(prefix + "Counter.pv:" + mine + ".0"), expiredPage);
    std::string again = host.get(prefix + "Counter.pv:" + other + ".0");
    EXPECT_EQ(counterConversation(again), other) << again;
    EXPECT_EQ(counterValue(again), "2") << again;
}

// Conversations that strangers start with one page each and never continue displace one
// another once the budget is full, not a conversation somebody is working in.
TEST_F(RundleHostLimitsTest, ManyOnePageVisitorsDoNotDropAConversationInUse) {
    RundleComponentsHost host = realHost({"--state-budget=4K"});
    const std::string live = counterConversation(host.get(prefix + "Counter.pv"));
    EXPECT_EQ(counterValue(host.get(prefix + "Counter.pv:" + live + ".0")), "2");
    for (int visitor = 0; visitor < 200; ++visitor) {
        std::string answer = host.get(prefix + "Counter.pv");
        ASSERT_EQ(counterValue(answer), "1") << answer;
    }
    std::string again = host.get(prefix + "Counter.pv:" + live + ".1");
    EXPECT_EQ(counterConversation(again), live) << again;
    EXPECT_EQ(counterValue(again), "3") << again;
}

// A request that waits on a database lock until it gives up holds the instance past the time
// the connections behind it have to deliver their requests; one that did deliver meanwhile is
// still answered, and the waiting one gets the error page with SQLite's reason.
TEST_F(RundleHostLimitsTest, ConnectionThatArrivedWhileARequestWaitedOnTheDatabaseIsServed) {
    const std::string data = std::string(PLOVER_BINARY_DIR) + "/hostlimits-data-" + std::to_string(getpid());
    std::filesystem::create_directories(data);
    KSRef<PVDatabase> holder = PVDatabase::databaseWithPath(KSStr(data + "/Limits.sqlite").get());
    holder->executeStatement(KSStr("CREATE TABLE t (v)").get(), nullptr);
    RundleComponentsHost host =
        realHost({"--data-directory=" + data, "--request-timeout=0.5", "--database-busy-timeout=0.5"});
    ASSERT_EQ(host.get(prefix + "Plain.pv"), page("<p>Hello</p>\n"));
    const std::string later = "x-plover-documentroot: " + root + "\ncontent-length: 0\n\n";

    int behind = -1;
    std::string waited;
    holder->performTransaction([&] {
        holder->executeStatement(KSStr("INSERT INTO t (v) VALUES (0)").get(), nullptr);
        // The connection behind begins its request before the waiting one arrives, and ends it
        // while that one waits.
        behind = connectTo(host.port());
        ASSERT_GE(behind, 0);
        const std::string begun = "GET " + prefix + "Plain.pv HTTP/1.0\n";
        ASSERT_EQ(write(behind, begun.data(), begun.size()), static_cast<ssize_t>(begun.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int waiting = connectTo(host.port());
        ASSERT_GE(waiting, 0);
        const std::string request = "GET " + prefix + "Locked.pv HTTP/1.0\n" + later;
        ASSERT_EQ(write(waiting, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(behind, later.data(), later.size()), static_cast<ssize_t>(later.size()));
        waited = readUntilClosed(waiting);
        close(waiting);
    });
    EXPECT_EQ(waited.rfind("HTTP/1.0 500 ", 0), 0u) << waited;
    EXPECT_NE(waited.find("database is locked"), std::string::npos) << waited;
    EXPECT_EQ(withoutBindingCookie(readUntilClosed(behind)), page("<p>Hello</p>\n"));
    close(behind);
    EXPECT_EQ(host.standardError().find("Dropped a connection"), std::string::npos) << host.standardError();
    holder->close();
    std::filesystem::remove_all(data);
}

}  // namespace
