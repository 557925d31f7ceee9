// End-to-end limits of the shipped Rundle: what one request or one conversation may take of
// an instance, so that one user's page cannot take the instance from the others. The pages
// live in tests/e2e/apps/Scripted. Each host runs with a private /tmp (needs root; skipped
// otherwise).

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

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

}  // namespace
