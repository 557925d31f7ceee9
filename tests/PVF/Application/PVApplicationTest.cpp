#include "PVF/Application/PVApplication.h"

#include <gtest/gtest.h>

#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

namespace {

TEST(PVApplication, SharedInstanceAppliesTheCommandLineOnce) {
    PVCommandLine commandLine;
    ASSERT_TRUE(PVCommandLine::read({"/opt/x/Rundle", "-c", "-n", "3", "-p", "4000", "Shop"}, &commandLine));
    PVApplication::setCommandLine(commandLine);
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
