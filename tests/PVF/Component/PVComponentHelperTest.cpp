/*
 * Builds a small component tree on disk and renders it through PVApplication, to check how a
 * component helper binds a child component to its parent. HelperParent's template shows its title
 * in two images placed around a HelperKid. The kid's value is bound to that title, and its action
 * key onDone is bound to the parent's finish method. The fixture writes templates (.html) and
 * declarations (.pvd) under a per-process temporary document root, and serve() renders one page.
 * Other tests cover load errors, the helper mapping, cache clearing, and that an action holds its
 * controller weakly.
 */
#include "PVF/Component/PVComponentHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Application/PVComponentRegistry.h"
#include "PVF/Component/PVComponentController.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "foundation/KSWeak.h"

// The parent page: a title, and an action a child binds to one of its action keys.
class HelperParent : public PVComponentController {
    KS_DECLARE_CLASS(HelperParent, PVComponentController)
public:
    // With the title "kid", the result is "finished:kid". The action's own return value is null.
    KSRef<KSObject> finish() {
        title_ = KSString::format("finished:%@", title_);
        return nullptr;
    }
    // Exposing title as an ivar and finish as a method lets the declarations bind them by name.
    static void registerClass(KSClassBuilder<HelperParent>& c) {
        c.ivar("title", &HelperParent::title_);
        c.method("finish", &HelperParent::finish);
    }
    KSRef<KSObject> title_ = KSStr("start");
};
KS_DEFINE_CLASS(HelperParent)

// The child: "value" bound by the parent; "onDone" an action key, invoked while generating.
class HelperKid : public PVComponentController {
    KS_DECLARE_CLASS(HelperKid, PVComponentController)
public:
    // Listing "onDone" makes the binding onDone = finish arrive as a PVAction, not as a value.
    KSRef<KSArray> actionKeys() override { return KSArray::arrayWithObjects({KSStr("onDone")}); }
    // value_ is set before the action runs, so the parent's title is already "kid" when finish
    // reads it. The cast yields null, and nothing is invoked, when onDone holds no action.
    KSRef<KSObject> willGenerateResponseInContext(PVResponse*, PVContext*) override {
        value_ = KSStr("kid");
        if (auto* action = dynamic_cast<PVAction*>(onDone_.get())) action->invoke();
        return nullptr;
    }
    static void registerClass(KSClassBuilder<HelperKid>& c) {
        c.ivar("value", &HelperKid::value_);
        c.ivar("onDone", &HelperKid::onDone_);
    }
    KSRef<KSObject> value_;
    KSRef<KSObject> onDone_;
};
KS_DEFINE_CLASS(HelperKid)

namespace {

// Parent directories are created first because each file sits in its component's own ".pv"
// directory.
void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class PVComponentHelperTest : public testing::Test {
protected:
    void SetUp() override {
        PVRegisterApplicationClasses();
        // These calls register the test classes, so the declarations can name HelperKid.
        HelperParent::staticClass();
        HelperKid::staticClass();
        // The process id keeps test processes running at once from sharing files.
        root = std::filesystem::path(testing::TempDir()) / ("helper-" + std::to_string(getpid()));
        std::filesystem::path app = root / "Plover" / "Shop";
        // T appears before and after K, so one render shows the title both before and after the
        // child runs.
        write(app / "HelperParent.pv" / "HelperParent.html", "<img name=\"T\"><plover name=\"K\"></plover><img name=\"T\">");
        write(app / "HelperParent.pv" / "HelperParent.pvd",
              "T: PVImage { alt = title; src = \"t.gif\"; };\nK: HelperKid { value = title; onDone = finish; };\n");
        write(app / "HelperKid.pv" / "HelperKid.html", "[<img name=\"V\">]");
        write(app / "HelperKid.pv" / "HelperKid.pvd", "V: PVImage { alt = value; src = \"v.gif\"; };\n");
        // Plain has no .pvd, and Broken's declaration gives alt an empty value, to provoke a parse
        // error.
        write(app / "Plain.pv" / "Plain.html", "<p>plain</p>");
        write(app / "Broken.pv" / "Broken.html", "<p name=\"X\">");
        write(app / "Broken.pv" / "Broken.pvd", "X: PVImage { alt = ; };");
        app_ = KSMake<PVApplication>();
        PVCommandLine commandLine;
        commandLine.applicationName = "Shop";
        app_->applyCommandLine(commandLine);
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // Builds a GET for the page's .pv URL, with the temporary root as document root and no headers
    // or content. Stderr is captured and dropped. A null response gives "(no response)".
    std::string serve(const std::string& page) {
        KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("GET /cgi-bin/Plover/Shop/" + page + ".pv HTTP/1.0").get(), nullptr, nullptr,
            KSStr(root.string()).get(), nullptr);
        testing::internal::CaptureStderr();
        KSRef<PVResponse> response = app_->handleRequest(request.get());
        testing::internal::GetCapturedStderr();
        return response ? response->content()->str() : "(no response)";
    }

    std::filesystem::path root;
    KSRef<PVApplication> app_;
};

// Each image's src is prefixed with the URL of the .pv directory of the component that declares
// it.
TEST_F(PVComponentHelperTest, BoundActionRunsInTheParentWithValuesSynchronisedBothWays) {
    // The child sets its value and invokes its action: the parent first sees "kid" as its
    // title, its action changes the title, and the child sees the result. After the child the
    // parent's title keeps the child's value.
    EXPECT_EQ(serve("HelperParent"),
              "<img  ALT=start SRC=\"/Plover/Shop/HelperParent.pv/t.gif\">"
              "[<img  ALT=\"finished:kid\" SRC=\"/Plover/Shop/HelperKid.pv/v.gif\">]"
              "<img  ALT=\"finished:kid\" SRC=\"/Plover/Shop/HelperParent.pv/t.gif\">");
}

TEST_F(PVComponentHelperTest, RootSetsTheContentTypeAndAComponentWithoutDeclarationsRendersAsParsed) {
    // No native class "Plain": the base application has no controller for it.
    EXPECT_NE(serve("Plain").find("Page 'Plain' not found by PVApplication."), std::string::npos);
    // HelperKid served directly as a page is the root, and gets content-type "text/html;
    // charset=utf-8".
    KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop/HelperKid.pv HTTP/1.0").get(), nullptr, nullptr, KSStr(root.string()).get(),
        nullptr);
    KSRef<PVResponse> response = app_->handleRequest(request.get());
    ASSERT_TRUE(response);
    auto* type = dynamic_cast<KSString*>(response->headers()->objectForKey("content-type"));
    ASSERT_TRUE(type);
    EXPECT_EQ(type->UTF8String(), "text/html; charset=utf-8");
}

TEST_F(PVComponentHelperTest, DeclarationErrorsAndMissingTemplatesRaiseWithTheirTexts) {
    // Calling the factory directly needs the registry's document root, and the application's
    // bundle and base URL locations, set first.
    app_->registry().setDocumentRootPloverVersion(KSStr(root.string()).get(), nullptr);
    app_->setLocationsBundles();
    app_->setLocationsBaseURLs();
    try {
        PVComponentHelper::componentHelperWithNameAssociationsTemplate(KSStr("Nothing").get(), nullptr, nullptr,
                                                                    &app_->registry());
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_EQ(e.name()->UTF8String(), "KSInvalidArgumentException");
        EXPECT_EQ(e.reason()->UTF8String(),
                  "Cannot find HTML template for component named Nothing. Component may not exist.");
    }
    try {
        PVComponentHelper::componentHelperWithNameAssociationsTemplate(KSStr("Broken").get(), nullptr, nullptr,
                                                                    &app_->registry());
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_EQ(e.name()->UTF8String(), "KSGenericException");
        std::string prefix = "Error while parsing Declaration file: Broken.pvd.\nPath: " +
                             (root / "Plover" / "Shop" / "Broken.pv").string() + ".\n";
        EXPECT_EQ(e.reason()->UTF8String().rfind(prefix, 0), 0u) << e.reason()->UTF8String();
    }
    // The plain component has a template and no declarations: it is made as parsed.
    KSRef<PVComponentHelper> plain =
        PVComponentHelper::componentHelperWithNameAssociationsTemplate(KSStr("Plain").get(), nullptr, nullptr,
                                                                    &app_->registry());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name()->UTF8String(), "Plain");
    // The description shows the null associations as 0x0.
    std::string d = plain->description()->UTF8String();
    EXPECT_EQ(d.rfind("<PVComponentHelper: name = Plain; associations = 0x0; template = 0x", 0), 0u) << d;
}

// The link lives in a mapping that clearHelperMapping empties for every controller. Setting it
// again afterwards works as before.
TEST_F(PVComponentHelperTest, ClearingTheHelperMappingForgetsEveryLink) {
    auto controller = KSMake<PVComponentController>();
    auto helper = KSMake<PVComponentHelper>();
    controller->setComponentHelper(helper.get());
    EXPECT_EQ(controller->componentHelper(), helper);
    PVComponentController::clearHelperMapping();
    EXPECT_EQ(controller->componentHelper(), nullptr);
    controller->setComponentHelper(helper.get());
    EXPECT_EQ(controller->componentHelper(), helper);
}

// With caching on, serving stores the page controller and the child controllers in the registry.
// Children are held through KSWeak so the test does not keep them alive. Once the caches are
// cleared the weak reference reads null, and the page, which the test still holds, has lost its
// helper link.
TEST_F(PVComponentHelperTest, DroppingThePageCachesForgetsThePagesLinkAndFreesTheControllers) {
    app_->setCachingEnabled(true);
    EXPECT_NE(serve("HelperParent").find("finished:kid"), std::string::npos);
    PVComponentRegistry& registry = app_->registry();
    auto page = KSRef<PVComponentController>::retain(
        ks_cast<PVComponentController>(registry.pageControllers()->objectForKey("HelperParent")));
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->componentHelper());
    // The child holds the action bound to its action key, and the action names the child.
    std::vector<KSWeak<KSObject>> children;
    registry.componentControllers()->forEach([&](const KSObject*, const KSObject* controller) {
        // forEach hands out const pointers, so the const is cast away for ks_cast. Controllers of
        // other classes are skipped.
        auto* kid = ks_cast<HelperKid>(const_cast<KSObject*>(controller));
        if (!kid) return;
        auto* action = ks_cast<PVAction>(kid->onDone_.get());
        ASSERT_TRUE(action);
        EXPECT_EQ(action->componentController().get(), kid);
        children.emplace_back(kid);
    });
    ASSERT_EQ(children.size(), 1u);

    registry.clearPageAndComponentCaches();
    EXPECT_EQ(page->componentHelper(), nullptr);
    EXPECT_EQ(children[0].get(), nullptr);
}

// The controller holds the action, and the action links back to it only weakly. Once the last
// counted reference to the controller is dropped, componentController reads null and invoke
// returns null.
TEST_F(PVComponentHelperTest, AnActionDoesNotKeepItsControllerAlive) {
    auto controller = KSMake<HelperKid>();
    KSRef<PVAction> action = PVAction::actionWithComponentControllerKey(controller.get(), KSStr("onDone").get());
    controller->onDone_ = action;
    EXPECT_EQ(action->componentController(), controller);
    controller = nullptr;
    EXPECT_EQ(action->componentController(), nullptr);
    EXPECT_EQ(action->invoke(), nullptr);
}

}  // namespace
