// Applets and their parameters on a hand-made context.

#include "PVF/HTMLDynamicElement/PVApplet.h"

#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "StructuralTestSupport.h"

namespace {

// Every applet here is written under element ID Main.0, which sets the URL written for an action
// parameter.
class AppletTest : public StructuralTest {
protected:
    void SetUp() override {
        StructuralTest::SetUp();
        context->setElementID(KSStr("Main.0").get());
    }
    // A new response for each write makes the result hold only this element's output.
    std::string generate(PVElement* e) {
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        return StructContent(response.get());
    }
};

// PVParam needs 'name' and exactly one of 'value' and 'action'. Each row holds the exact reason
// expected from creation, or "(no exception)" when it must succeed.
TEST_F(AppletTest, ParametersNeedANameAndOneOfValueAndAction) {
    KSRef<PVAssociation> name = StructConstant(KSStr("speed")), v = StructPath("v");
    struct {
        const char* name;
        KSRef<KSDictionary> bindings;
        const char* reason;
    } rows[] = {
        {"value", StructAssoc({{"name", name}, {"value", v}}), "(no exception)"},
        {"action", StructAssoc({{"name", name}, {"action", v}}), "(no exception)"},
        {"both", StructAssoc({{"name", name}, {"value", v}, {"action", v}}),
         "KSInvalidArgumentException: PVParam: 'value' or 'action' are both present or are both missing."},
        {"neither", StructAssoc({{"name", name}}),
         "KSInvalidArgumentException: PVParam: 'value' or 'action' are both present or are both missing."},
        {"no name", StructAssoc({{"value", v}}), "KSInvalidArgumentException: PVParam: 'name' attribute missing."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StructReasonOf([&] { make("PVParam", r.bindings); }), r.reason);
    }
}

TEST_F(AppletTest, AppletWalksItsParameters) {
    // v supplies the VALUE that is written. go is the action key path, and its result "ran" comes
    // back only when that action runs.
    controller->vars->setObjectForKey(KSNumber::numberWithInt(3), "v");
    controller->vars->setObjectForKey(KSStr("ran"), "go");
    auto params = KSMutableArray::array();
    params->addObject(make("PVParam", StructAssoc({{"name", StructConstant(KSStr("speed"))}, {"value", StructPath("v")}})));
    params->addObject(make("PVParam", StructAssoc({{"name", StructConstant(KSStr("data"))}, {"action", StructPath("go")}})));
    // 'lost' reads a missing key, so its tag keeps NAME but drops VALUE, and the nil value is
    // reported on stderr.
    params->addObject(make("PVParam", StructAssoc({{"name", StructConstant(KSStr("lost"))}, {"value", StructPath("none")}})));
    // The parameters stand in the applet's body as a template would put them.
    KSRef<PVElement> body = PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
        PVHTMLGroup::staticClass(), KSStr("plover").get(), nullptr, params.get());
    KSRef<PVDynamicElement> applet = make("PVApplet", StructAssoc({{"code", StructConstant(KSStr("Clock.class"))}}), body.get());
    testing::internal::CaptureStderr();
    std::string html = generate(applet.get());
    std::string err = testing::internal::GetCapturedStderr();
    // The parameters are numbered from zero within the applet's body. The action parameter is the
    // second one, so its VALUE is the URL for Main.0.1, while the value parameters write their
    // values.
    EXPECT_EQ(html, "<applet  CODE=Clock.class><param  NAME=speed VALUE=3><param  NAME=data "
                    "VALUE=\"/cgi-bin/Plover/Shop/Main.pv$Main.0.1\"><param  NAME=lost></applet>");
    EXPECT_NE(err.find("PVParam: no 'value' attribute evaulates to nil\n"), std::string::npos) << err;
    // The applet's request for the action parameter runs the action; nothing else does.
    EXPECT_EQ(StructText(applet->invokeActionForRequestInContext(requestFor("Main.0.1").get(), context.get()).get()), "ran");
    // Main.0.0 is a value parameter, so the request runs no action.
    EXPECT_EQ(StructText(applet->invokeActionForRequestInContext(requestFor("Main.0.0").get(), context.get()).get()),
              "(none)");
    // Walking the body must leave the applet's own element ID in place.
    EXPECT_EQ(StructText(context->elementID().get()), "Main.0");
}

}  // namespace
