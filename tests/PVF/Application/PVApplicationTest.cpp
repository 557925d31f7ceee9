#include "PVF/Application/PVApplication.h"

#include <gtest/gtest.h>

#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

namespace {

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

TEST(PVApplicationCommandLine, Table) {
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
    for (auto& r : rows) {
        SCOPED_TRACE(r.args);
        PVCommandLine cl;
        bool ok = PVApplication::readCommandLine(split(r.args), &cl);
        ASSERT_EQ(ok, r.ok);
        if (!ok) continue;
        EXPECT_EQ(cl.applicationName, r.name);
        EXPECT_EQ(cl.applicationNumber, r.number);
        EXPECT_EQ(cl.applicationPort, r.port);
        EXPECT_EQ(cl.cachingEnabled, r.caching);
        EXPECT_EQ(cl.defaultDocumentRoot.value_or("(none)"), r.root ? r.root : "(none)");
        EXPECT_EQ(cl.defaultPloverVersion.value_or("(none)"), r.version ? r.version : "(none)");
    }
}

TEST(PVApplication, SharedInstanceReadsTheProcessArgumentsOnce) {
    const char* argv[] = {"/opt/x/Rundle", "-c", "-n", "3", "-p", "4000", "Shop"};
    PVApplication::setProcessArguments(7, argv);
    KSRef<PVApplication> app = PVApplication::sharedInstance();
    EXPECT_EQ(app.get(), PVApp.get());
    EXPECT_EQ(PVApplication::sharedInstance().get(), app.get());
    EXPECT_EQ(app->applicationName()->UTF8String(), "Shop");
    EXPECT_EQ(app->applicationNumber(), 3);
    EXPECT_EQ(app->applicationPort(), 4000);
    EXPECT_TRUE(app->isCachingEnabled());
    EXPECT_FALSE(app->defaultDocumentRoot());
    EXPECT_FALSE(app->isRunning());
    app->run();
    EXPECT_TRUE(app->isRunning());
    app->terminate();
    EXPECT_FALSE(app->isRunning());
}

TEST(PVApplication, UsageErrorExitsWithStatusOne) {
    const char* argv[] = {"Rundle", "-x", "Shop"};
    EXPECT_EXIT(
        {
            PVApplication::setProcessArguments(3, argv);
            KSMake<PVApplication>()->init();
        },
        testing::ExitedWithCode(1),
        "^Usage: WebApplication \\[-c\\] \\[-d DocumentRoot\\] \\[-v PloverVersion\\] \\[-n InstanceNumber\\] \\[-p "
        "PortNumber\\] \\[-\\] ApplicationName\n$");
}

TEST(PVApplication, FailedRequestBecomesTheErrorPage) {
    KSRef<PVApplication> app = KSMake<PVApplication>();
    PVCommandLine cl;
    cl.applicationName = "Shop";
    app->applyCommandLine(cl);
    KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop HTTP/1.0").get(), nullptr, nullptr, KSStr("/nonexistent").get(), nullptr);
    testing::internal::CaptureStderr();
    KSRef<PVResponse> response = app->handleRequest(request.get());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->content()->str(),
              "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
              "Application Name = 'Shop'<br>Exception Name = 'KSInvalidArgumentException'<br>Exception Reason = 'Page "
              "'Main' not found by PVApplication.'<br></strong><hr>");
    EXPECT_NE(log.find("PVApplication: Exception occurred while handling request:\n"), std::string::npos);
    EXPECT_NE(log.find("    Application Name = 'Shop'\n"), std::string::npos);
    EXPECT_NE(log.find("    Exception Name = 'KSInvalidArgumentException'\n"), std::string::npos);
    EXPECT_NE(log.find("    Exception Reason = 'Page 'Main' not found by PVApplication.'\n"), std::string::npos);

    testing::internal::CaptureStderr();
    response = app->handleRequest(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(response->content()->str().find("Invalid (nil) request submited to PVApplication."), std::string::npos);
}

}  // namespace
