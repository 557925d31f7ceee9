/*
 * Tests PVApplication. It covers the shared instance and its command line, the clamping of the
 * database busy time-out, and the error pages in development and production mode. It also covers
 * the settings read from Shop's Application.plist on each request, the encoding of error pages,
 * how terminateSession drops page state, and refusal of a generate hook that answers with no page.
 * Helpers build a document root of empty pages under Plover/Shop, make GET requests with an
 * optional cookie, and run requests with stderr captured. The test page classes report what they
 * saw through static members.
 */
#include "PVF/Application/PVApplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "foundation/PVRuntime.h"

// Pages that count their requests in a persistent key and tell the test what they saw: the
// count after the state was restored, and the state ID their URLs carry. CycleEnd ends the
// conversation while it is generated; CycleFail does so and then fails.
class CycleKeep : public PVComponentController {
    KS_DECLARE_CLASS(CycleKeep, PVComponentController)
public:
    // Static, so the test can read what the latest page instance saw; the test resets it before
    // each request.
    static inline int seen = 0;
    // The state ID seen while the response is generated; the test passes it to the next request to
    // continue the conversation.
    static inline KSRef<KSString> stateID;
    // Listing "count" as persistent lets count_ survive into the next request of the same
    // conversation, as the "kept" row shows.
    KSRef<KSArray> persistentKeys() override { return KSArray::arrayWithObjects({KSStr("count")}); }
    void awake() override {
        auto* n = ks_cast<KSNumber>(count_.get());
        // A missing or non-number count counts as 0, so a fresh page sees 1 and each restore sees
        // one more.
        seen = (n ? n->intValue() : 0) + 1;
        count_ = KSNumber::numberWithInt(seen);
    }
    KSRef<KSObject> willGenerateResponseInContext(PVResponse*, PVContext* context) override {
        stateID = context->stateID();
        return nullptr;
    }
    // Binds the persistent key "count" to count_.
    static void registerClass(KSClassBuilder<CycleKeep>& c) { c.ivar("count", &CycleKeep::count_); }
    KSRef<KSObject> count_;
};
KS_DEFINE_CLASS(CycleKeep)

class CycleEnd : public CycleKeep {
    KS_DECLARE_CLASS(CycleEnd, CycleKeep)
public:
    KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context) override {
        // The session is ended during generation, so the next request in this conversation sees 1
        // again.
        ks_cast<PVApplication>(context->application()->applicationObject())->terminateSession();
        return CycleKeep::willGenerateResponseInContext(response, context);
    }
    static void registerClass(KSClassBuilder<CycleEnd>&) {}
};
KS_DEFINE_CLASS(CycleEnd)

class CycleFail : public CycleEnd {
    KS_DECLARE_CLASS(CycleFail, CycleEnd)
public:
    KSRef<KSObject> willGenerateResponseInContext(PVResponse* response, PVContext* context) override {
        CycleEnd::willGenerateResponseInContext(response, context);
        // Fails after ending the session; the test shows the pending termination then drops the
        // state of the next request instead.
        KSException::raise(KSGenericException, "failed after terminateSession");
    }
    static void registerClass(KSClassBuilder<CycleFail>&) {}
};
KS_DEFINE_CLASS(CycleFail)

// An application whose generate hook answers something that is no page.
class CycleTextApp : public PVApplication {
    KS_DECLARE_CLASS(CycleTextApp, PVApplication)
public:
    CycleTextApp() = default;
    explicit CycleTextApp(PVRuntime& runtime) : PVApplication(runtime) {}
    // Returns a string where a page is expected; the request then fails with
    // doesNotRecognizeSelector.
    KSRef<KSObject> willGenerateResponseInContext(PVResponse*, PVContext*) override { return KSStr("no page"); }
    static void registerClass(KSClassBuilder<CycleTextApp>&) {}
};
KS_DEFINE_CLASS(CycleTextApp)

namespace {

// A document root with an application Shop of empty pages, one per name.
std::filesystem::path pagesRoot(const char* tag, std::initializer_list<const char*> pages) {
    // The pid in the directory name keeps concurrent runs apart.
    std::filesystem::path root = std::filesystem::path(testing::TempDir()) / (tag + std::to_string(getpid()));
    for (const char* page : pages) {
        // Each page is a directory <page>.pv holding <page>.html, under Plover/Shop.
        std::filesystem::path dir = root / "Plover" / "Shop" / (std::string(page) + ".pv");
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (std::string(page) + ".html")) << "<p>page</p>";
    }
    return root;
}

// Shop's settings file; none removes it.
void writeSettings(const std::filesystem::path& root, const char* settings) {
    std::filesystem::path file = root / "Plover" / "Shop" / "Application.plist";
    if (settings)
        std::ofstream(file) << settings;
    else
        std::filesystem::remove(file);
}

// A GET of `page`; with `cookie` ("name=value"), the browser's cookie goes with it.
KSRef<PVRequest> pageRequest(const std::filesystem::path& root, const char* page, const KSString* stateID,
                             const std::string& cookie = "") {
    // Only prefix, Shop, page and state are set; a null stateID starts a new conversation.
    KSRef<KSString> url = PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        KSStr("/cgi-bin/Plover").get(), nullptr, KSStr("Shop").get(), nullptr, nullptr, KSStr(page).get(), stateID,
        nullptr);
    KSRef<KSDictionary> headers =
        cookie.empty() ? nullptr : KSDictionary::dictionaryWithPairs({{KSStr("cookie"), KSStr(cookie)}});
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSString::format("GET %@ HTTP/1.0", url).get(), headers.get(), nullptr, KSStr(root.string()).get(), nullptr);
}

// The cookie a browser keeps from `response` ("name=value"), or `kept` when it sets none.
std::string keptCookie(const PVResponse* response, const std::string& kept) {
    KSString* set = response->headerForKey("set-cookie");
    if (!set) return kept;
    std::string line = set->UTF8String();
    // Keeps only name=value, cutting the attributes after the first ";".
    return line.substr(0, line.find(';'));
}

// An application named Shop, of a runtime of its own.
template <class App>
class ShopApp {
public:
    // The runtime is declared before app, so it is constructed first and can be handed to App's
    // constructor. Each ShopApp therefore has state of its own.
    ShopApp() : app(KSMake<App>(runtime)) {
        PVCommandLine commandLine;
        commandLine.applicationName = "Shop";
        app->applyCommandLine(commandLine);
    }
    PVRuntime runtime;
    KSRef<App> app;
};

// The response to one request, its log kept out of the test's output.
KSRef<PVResponse> quietly(PVApplication* app, PVRequest* request) {
    // The log is captured and thrown away so it stays out of the test output.
    testing::internal::CaptureStderr();
    KSRef<PVResponse> response = app->handleRequest(request);
    testing::internal::GetCapturedStderr();
    return response;
}

TEST(PVApplication, SharedInstanceAppliesTheCommandLineOnce) {
    PVCommandLine commandLine;
    // The first argument is the program path. The test expects -n 3 as the number, -p 4000 as the
    // port and -c to enable caching.
    ASSERT_TRUE(PVCommandLine::read({"/opt/x/Rundle", "-c", "-n", "3", "-p", "4000", "Shop"}, &commandLine));
    KSRef<PVApplication> app = PVApplication::sharedInstanceOfClass(PVApplication::staticClass(), commandLine);
    EXPECT_EQ(app.get(), PVRuntime::host().application());
    EXPECT_EQ(PVApplication::sharedInstance().get(), app.get());
    // A second call with an empty command line returns the same object without reapplying, so the
    // number stays 3.
    EXPECT_EQ(PVApplication::sharedInstanceOfClass(PVApplication::staticClass(), PVCommandLine()).get(), app.get());
    EXPECT_EQ(app->commandLine().applicationNumber, 3);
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

// The database busy time-out the application gives its runtime never exceeds the request
// time-out.
TEST(PVApplication, DatabaseLockWaitsStayWithinTheRequestTimeOut) {
    struct {
        double busy, request, applied;
    } cases[] = {{5, 5, 5}, {2, 5, 2}, {30, 5, 5}, {5, 0.5, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.busy << " s busy, " << c.request << " s request");
        ShopApp<PVApplication> shop;
        PVCommandLine cl;
        cl.applicationName = "Shop";
        cl.databaseBusyTimeOut = c.busy;
        cl.requestTimeOut = c.request;
        shop.app->applyCommandLine(cl);
        EXPECT_EQ(shop.runtime.databaseBusyTimeOut(), c.applied);
    }
}

TEST(PVApplication, FailedRequestBecomesTheErrorPage) {
    KSRef<PVApplication> app = KSMake<PVApplication>();
    PVCommandLine cl;
    cl.applicationName = "Shop";
    app->applyCommandLine(cl);
    // /nonexistent holds no pages, so the default page Main cannot be found.
    KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop HTTP/1.0").get(), nullptr, nullptr, KSStr("/nonexistent").get(), nullptr);
    testing::internal::CaptureStderr();
    KSRef<PVResponse> response = app->handleRequest(request.get());
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(response);
    // Not in development mode, yet the missing page's reason is shown, since a refusal is shown in
    // every mode.
    EXPECT_EQ(response->content()->str(),
              "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
              "Application Name = 'Shop'<br>Exception Name = 'KSInvalidArgumentException'<br>Exception Reason = 'Page "
              "'Main' not found by PVApplication.'<br></strong><hr>");
    // The log carries the same details, one indented line each.
    EXPECT_NE(log.find("PVApplication: Exception occurred while handling request:\n"), std::string::npos);
    EXPECT_NE(log.find("    Application Name = 'Shop'\n"), std::string::npos);
    EXPECT_NE(log.find("    Exception Name = 'KSInvalidArgumentException'\n"), std::string::npos);
    EXPECT_NE(log.find("    Exception Reason = 'Page 'Main' not found by PVApplication.'\n"), std::string::npos);

    // A failure (500) shows its reason in development mode only; the log has it either way.
    app->setDevelopmentMode(true);
    testing::internal::CaptureStderr();
    // A null request is a failure (500), whose reason reaches the page only in development mode.
    response = app->handleRequest(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(response->content()->str().find("Invalid (nil) request submited to PVApplication."), std::string::npos);
    app->setDevelopmentMode(false);
    testing::internal::CaptureStderr();
    response = app->handleRequest(nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(response->content()->str().find("Invalid (nil) request submited to PVApplication."), std::string::npos);
    EXPECT_NE(log.find("Invalid (nil) request submited to PVApplication."), std::string::npos);
}

TEST(PVApplication, FailuresShowAReferenceInsteadOfTheirReasonOutsideDevelopmentMode) {
    PVRegisterApplicationClasses();
    ASSERT_TRUE(CycleFail::staticClass());
    std::filesystem::path root = pagesRoot("cycle-production-", {"CycleFail"});
    const std::string detailed =
        "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
        "Application Name = 'Shop'<br>Exception Name = 'KSGenericException'<br>Exception Reason = 'failed after "
        "terminateSession'<br></strong><hr>";
    // Outside development mode the reason is replaced by an 8-hex-digit reference. That reference
    // also appears in the log, so the page can be matched to its log line.
    const std::regex referenced(
        "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
        "Application Name = 'Shop'<br>Exception Name = 'KSGenericException'<br>Reference: ([0-9a-f]{8})<br></strong><hr>");
    struct {
        const char* settings;  // Application.plist, or none
        bool development;
    } rows[] = {
        {nullptr, false},
        {"{ encoding = \"UTF-8\"; }", false},
        {"{ development = NO; }", false},
        {"{ development = YES; }", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings ? row.settings : "no settings");
        // Each row writes the settings and builds a fresh app, which reads them while handling the
        // request.
        writeSettings(root, row.settings);
        ShopApp<PVApplication> shop;
        std::set<std::string> references;
        // Two failures per row must get distinct references, which the set size of 2 checks.
        for (int i = 0; i < 2; ++i) {
            testing::internal::CaptureStderr();
            KSRef<PVResponse> response = shop.app->handleRequest(pageRequest(root, "CycleFail", nullptr).get());
            std::string log = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status(), 500);
            EXPECT_EQ(shop.app->isDevelopmentMode(), row.development);
            std::string content = response->content()->str();
            // The log line has every detail either way.
            EXPECT_NE(log.find("    Exception Reason = 'failed after terminateSession'\n"), std::string::npos) << log;
            std::smatch m;
            if (row.development) {
                EXPECT_EQ(content, detailed);
                // In development mode no reference is made, not even in the log.
                EXPECT_EQ(log.find("Reference"), std::string::npos) << log;
                continue;
            }
            ASSERT_TRUE(std::regex_match(content, m, referenced)) << content;
            EXPECT_NE(log.find("    Reference: " + m[1].str() + "\n"), std::string::npos) << log;
            references.insert(m[1]);
        }
        EXPECT_EQ(references.size(), row.development ? 0u : 2u);
        // A refusal describes the request, not the application: its reason shows in every mode.
        KSRef<PVResponse> missing = quietly(shop.app.get(), pageRequest(root, "Nowhere", nullptr).get());
        EXPECT_EQ(missing->status(), 404);
        EXPECT_NE(missing->content()->str().find("Exception Reason = '"), std::string::npos)
            << missing->content()->str();
    }
    std::filesystem::remove_all(root);
}

TEST(PVApplication, PageStateLifetimePostRedirectGetAndTheLinksStateLimitComeFromTheSettings) {
    PVRegisterApplicationClasses();
    ASSERT_TRUE(CycleKeep::staticClass());
    std::filesystem::path root = pagesRoot("cycle-lifetime-", {"CycleKeep"});
    struct {
        const char* settings;  // Application.plist, or none
        int64_t lifetime;
        bool complains;  // of the lifetime
        bool redirect;
        int64_t limit;
        bool complainsOfLimit;
    } rows[] = {
        {nullptr, 86400, false, true, 2000, false},
        {"{ encoding = \"UTF-8\"; }", 86400, false, true, 2000, false},
        {"{ pageStateLifetime = 3600; }", 3600, false, true, 2000, false},
        {"{ pageStateLifetime = soon; }", 86400, true, true, 2000, false},
        {"{ pageStateLifetime = \"-5\"; }", 86400, true, true, 2000, false},
        {"{ pageStateLifetime = 0; }", 86400, true, true, 2000, false},
        {"{ postRedirectGet = NO; }", 86400, false, false, 2000, false},
        {"{ postRedirectGet = no; pageStateInLinksLimit = 500; }", 86400, false, false, 500, false},
        {"{ postRedirectGet = YES; }", 86400, false, true, 2000, false},
        {"{ pageStateInLinksLimit = many; }", 86400, false, true, 2000, true},
        {"{ pageStateInLinksLimit = 0; }", 86400, false, true, 2000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings ? row.settings : "no settings");
        writeSettings(root, row.settings);
        ShopApp<PVApplication> shop;
        // These values differ from every expected result, so each check proves the request
        // reapplied the settings or their defaults.
        shop.app->setPageStateLifetime(5);
        shop.app->setPostRedirectGetEnabled(!row.redirect);
        shop.app->setPageStateInLinksLimit(7);
        testing::internal::CaptureStderr();
        shop.app->handleRequest(pageRequest(root, "CycleKeep", nullptr).get());
        std::string log = testing::internal::GetCapturedStderr();
        // A lifetime that is not a number, negative or zero falls back to 86400 with a complaint.
        // A postRedirectGet of lowercase "no" still counts as off.
        EXPECT_EQ(shop.app->pageStateLifetime(), row.lifetime);
        EXPECT_EQ(log.find("is no positive number of seconds; page state stays good for 86400.") != std::string::npos,
                  row.complains)
            << log;
        EXPECT_EQ(shop.app->isPostRedirectGetEnabled(), row.redirect);
        // A links limit of 0 or a non-number keeps 2000 and complains.
        EXPECT_EQ(shop.app->pageStateInLinksLimit(), row.limit);
        EXPECT_EQ(log.find("is no positive number of bytes; links carry page state up to 2000.") != std::string::npos,
                  row.complainsOfLimit)
            << log;
    }
    std::filesystem::remove_all(root);
}

// The engine's own pages keep every character of what they report, in either encoding (in
// development mode, where they report the reason).
TEST(PVApplication, ErrorPagesAreWrittenInTheApplicationsEncoding) {
    const struct {
        bool utf8;
        const char* reason;
        const char* type;
    } cases[] = {
        {true, "'Zo\xC3\xAB \xE2\x80\x94 \xE2\x98\x83'", "text/html; charset=utf-8"},
        {false, "'Zo\xEB &#8212; &#9731;'", "text/html"},
    };
    for (const auto& c : cases) {
        KSRef<PVApplication> app = KSMake<PVApplication>();
        app->setUTF8Enabled(c.utf8);
        app->setDevelopmentMode(true);
        testing::internal::CaptureStderr();
        KSRef<PVResponse> response =
            app->responseForException(KSStr("Bad").get(), KSStr("Zo\u00eb \u2014 \u2603").get());
        testing::internal::GetCapturedStderr();
        // This sets content-type, naming charset=utf-8 only in UTF-8 mode.
        app->nameCharset(response.get());
        EXPECT_NE(response->content()->str().find(std::string("Exception Reason = ") + c.reason + "<br>"),
                  std::string::npos)
            << response->content()->str();
        EXPECT_EQ(response->headerForKey("content-type")->UTF8String(), c.type);
    }
}

TEST(PVApplication, UploadLimitsComeFromTheSettings) {
    PVRegisterApplicationClasses();
    ASSERT_TRUE(CycleKeep::staticClass());
    std::filesystem::path root = pagesRoot("cycle-upload-", {"CycleKeep"});
    const size_t tenMB = 10 * 1024 * 1024, sixtyFourMB = 64 * 1024 * 1024;
    struct {
        const char* settings;  // Application.plist, or none
        size_t bytes;
        size_t parts;
        const char* complaint;  // in the log, or none
    } rows[] = {
        {nullptr, tenMB, 100, nullptr},
        {"{ uploadLimit = 1000; uploadPartLimit = 3; }", 1000, 3, nullptr},
        {"{ uploadLimit = 1000000000; }", sixtyFourMB, 100, "more than any request may carry; 67108864 bytes it is."},
        {"{ uploadLimit = big; uploadPartLimit = 0; }", tenMB, 100, "uploadPartLimit '0'"},
        {"{ uploadLimit = \"-1\"; }", tenMB, 100, "uploadLimit '-1'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings ? row.settings : "no settings");
        writeSettings(root, row.settings);
        ShopApp<PVApplication> shop;
        // Starts from 1 and 1, so the defaults (10 MB and 100 parts) must be reapplied when the
        // settings lack a value.
        shop.app->setUploadLimits(PVMultipartLimits{1, 1});
        testing::internal::CaptureStderr();
        shop.app->handleRequest(pageRequest(root, "CycleKeep", nullptr).get());
        std::string log = testing::internal::GetCapturedStderr();
        // A limit above 64 MB is cut to 67108864 bytes. A non-number or non-positive value keeps
        // the default and names the bad value in the log.
        EXPECT_EQ(shop.app->uploadLimits().maximumBytes, row.bytes);
        EXPECT_EQ(shop.app->uploadLimits().maximumParts, row.parts);
        if (row.complaint) {
            EXPECT_NE(log.find(row.complaint), std::string::npos) << log;
        }
    }
    std::filesystem::remove_all(root);
}

TEST(PVApplication, TerminateSessionDropsTheStateOfThePageBeingGenerated) {
    PVRegisterApplicationClasses();
    for (KSClass* cls : {CycleKeep::staticClass(), CycleEnd::staticClass(), CycleFail::staticClass()}) ASSERT_TRUE(cls);
    std::filesystem::path root = pagesRoot("cycle-", {"CycleKeep", "CycleEnd", "CycleFail"});
    // The failing step is told by its reason on the page.
    writeSettings(root, "{ development = YES; }");

    // Each step requests a page, in the conversation of the step before or in a new one, and
    // names the count the page then sees: 1 when nothing was kept for it.
    struct Step {
        const char* page;
        bool continues;
        int seen;
        bool fails = false;
    };
    struct {
        const char* name;
        bool terminatedBefore;
        std::vector<Step> steps;
    } rows[] = {
        {"kept", false, {{"CycleKeep", false, 1}, {"CycleKeep", true, 2}, {"CycleKeep", true, 3}}},
        {"ended while generated", false, {{"CycleEnd", false, 1}, {"CycleEnd", true, 1}}},
        {"ended outside a request: the next request's", true,
         {{"CycleKeep", false, 1}, {"CycleKeep", true, 1}, {"CycleKeep", true, 2}}},
        {"ended in a request that failed: the next request's", false,
         {{"CycleFail", false, 1, true}, {"CycleKeep", false, 1}, {"CycleKeep", true, 1}, {"CycleKeep", true, 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh app per row keeps sessions and pending terminations from leaking between rows.
        ShopApp<PVApplication> shop;
        PVApplication* app = shop.app.get();
        // Ended before any request: the first request still sees 1, and its state is dropped, so
        // the second step also sees 1.
        if (row.terminatedBefore) app->terminateSession();
        KSRef<KSString> stateID;
        std::string cookie;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.page);
            CycleKeep::seen = 0;
            CycleKeep::stateID = nullptr;
            KSRef<PVResponse> response =
                quietly(app, pageRequest(root, step.page, step.continues ? stateID.get() : nullptr, cookie).get());
            ASSERT_TRUE(response);
            // Any cookie the response sets is carried into the next request, as a browser would
            // keep it.
            cookie = keptCookie(response.get(), cookie);
            EXPECT_EQ(CycleKeep::seen, step.seen) << response->content()->str();
            // Development mode puts the reason on the page, so only the failing step shows it.
            EXPECT_EQ(response->content()->str().find("failed after terminateSession") != std::string::npos, step.fails);
            // Every step, the failing one included, generated a page carrying a state ID.
            EXPECT_TRUE(CycleKeep::stateID);
            stateID = CycleKeep::stateID;
        }
        // No termination may stay pending after the row's last request.
        EXPECT_FALSE(app->isTerminatingSession());
    }
    std::filesystem::remove_all(root);
}

TEST(PVApplication, APageThatIsNoElementIsRefusedLikeAMessageItDoesNotKnow) {
    PVRegisterApplicationClasses();
    ASSERT_TRUE(CycleKeep::staticClass());
    std::filesystem::path root = pagesRoot("cycle-text-", {"CycleKeep"});
    writeSettings(root, "{ development = YES; }");
    ShopApp<CycleTextApp> shop;
    KSRef<PVResponse> response = quietly(shop.app.get(), pageRequest(root, "CycleKeep", nullptr).get());
    ASSERT_TRUE(response);
    // The expected reason names the runtime class of the string the hook returned.
    std::string reason = "Exception Reason = '*** " + KSStr("no page")->className() +
                         " doesNotRecognizeSelector: -generateResponse:inContext:'";
    EXPECT_NE(response->content()->str().find(reason), std::string::npos) << response->content()->str();
    std::filesystem::remove_all(root);
}

}  // namespace
