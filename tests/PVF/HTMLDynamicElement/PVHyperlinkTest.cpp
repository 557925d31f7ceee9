// Hyperlinks on a hand-made context: the creation rules, what each kind writes, and which
// request makes it act. The pages of tests/e2e/HyperlinkTest.cpp follow links on a real host.

#include "PVF/HTMLDynamicElement/PVHyperlink.h"

#include "PVF/Element/PVApplicationServices.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "StructuralTestSupport.h"
#include "foundation/KSBundle.h"

namespace {

// Answers every page name with a text naming it, and counts the questions; knows no
// components.
class LinkApp final : public PVApplicationServices {
public:
    // Counts pageWithName calls, so a test can show that a link did not ask for any page.
    int asked = 0;
    // Returns the text "page " followed by the name, for example "page Other" for Other.
    KSRef<KSObject> pageWithName(const KSString* name) override {
        ++asked;
        return KSString::format("page %@", name);
    }
    // Every other service answers null, so no component, bundle or template can be found through
    // this application.
    KSObject* applicationObject() override { return nullptr; }
    KSRef<PVElement> elementWithNameAssociationsTemplate(const KSString*, const KSDictionary*, PVElement*) override {
        return nullptr;
    }
    KSRef<KSBundle> bundleForComponentWithName(const KSString*) override { return nullptr; }
    KSRef<KSString> baseURLForComponentWithName(const KSString*) override { return nullptr; }
    KSRef<PVElement> templateForComponentWithName(const KSString*) override { return nullptr; }
    KSRef<KSObject> controllerForComponentWithNameId(const KSString*, const KSString*) override { return nullptr; }
};

class HyperlinkTest : public StructuralTest {
protected:
    void SetUp() override {
        StructuralTest::SetUp();
        // The context asks this application for pages. app is a fixture member, so it lives as
        // long as the context that points at it.
        context->setApplication(&app);
        context->setElementID(KSStr("Main.0").get());
    }
    std::string generate(PVElement* e) {
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        return StructContent(response.get());
    }
    std::string invoke(PVElement* e, const std::string& sender) {
        return StructText(e->invokeActionForRequestInContext(requestFor(sender).get(), context.get()).get());
    }
    LinkApp app;
};

// A link needs exactly one of 'action', 'href' and 'pageName', and 'action' must be a key path.
// Other bindings such as 'string' and 'disabled' do not count toward that. Each row expects either
// a PVHyperlink or the one shared reason.
TEST_F(HyperlinkTest, ExactlyOneTargetAndASettableAction) {
    const std::string failure =
        "KSGenericException: PVHyperLink: PVHyperlink: 'action' and 'href' and 'pageName' attributes are either all "
        "present or missing, or at least two of these are present at the same time, or 'action' is a constant.";
    KSRef<PVAssociation> go = StructPath("go"), url = StructConstant(KSStr("x.html")), page = StructConstant(KSStr("P"));
    struct {
        const char* name;
        KSRef<KSDictionary> bindings;
        bool made;
    } rows[] = {
        {"action", StructAssoc({{"action", go}}), true},
        {"href", StructAssoc({{"href", url}}), true},
        {"page name", StructAssoc({{"pageName", page}}), true},
        {"page name and string", StructAssoc({{"pageName", page}, {"string", go}, {"disabled", go}}), true},
        {"none", StructAssoc({{"string", go}}), false},
        {"action and href", StructAssoc({{"action", go}, {"href", url}}), false},
        {"action and page name", StructAssoc({{"action", go}, {"pageName", page}}), false},
        {"href and page name", StructAssoc({{"href", url}, {"pageName", page}}), false},
        {"all three", StructAssoc({{"action", go}, {"href", url}, {"pageName", page}}), false},
        {"constant action", StructAssoc({{"action", StructConstant(KSStr("go"))}}), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The inner EXPECT_TRUE runs only when make returns, so a failing row checks only the
        // reason.
        EXPECT_EQ(StructReasonOf([&] { EXPECT_TRUE(ks_cast<PVHyperlink>(make("PVHyperlink", r.bindings).get())); }),
                  r.made ? "(no exception)" : failure);
    }
}

TEST_F(HyperlinkTest, WhatEachKindWrites) {
    // label holds "<" and url holds "&", so the expected output shows the string escaped as &lt;
    // and the href escaped as &amp;.
    controller->vars->setObjectForKey(KSStr("a<b"), "label");
    controller->vars->setObjectForKey(KSStr("http://example.com/?a=1&b=2"), "url");
    controller->vars->setObjectForKey(KSNumber::numberWithInt(0), "zero");
    const std::string self = "/cgi-bin/Plover/Shop/Main.pv$Main.0";
    // A zero for 'disabled' drops the <a> tag with all its attributes but keeps the body and the
    // escaped string. A 'disabled' binding that yields nothing leaves the link enabled. A 'string'
    // that yields nothing adds nothing after the body.
    struct {
        const char* name;
        KSRef<KSDictionary> bindings;
        const char* body;
        std::string html;
    } rows[] = {
        {"action", StructAssoc({{"action", StructPath("go")}}), "Go", "<a  HREF=\"" + self + "\">Go</a>"},
        {"page name, string after the body, escaped",
         StructAssoc({{"pageName", StructConstant(KSStr("Next"))}, {"string", StructPath("label")}}), "<b>to</b> ",
         "<a  HREF=\"" + self + "\"><b>to</b> a&lt;b</a>"},
        {"string that yields nothing", StructAssoc({{"action", StructPath("go")}, {"string", StructPath("none")}}), "",
         "<a  HREF=\"" + self + "\"></a>"},
        {"href, other attributes passed through",
         StructAssoc({{"href", StructPath("url")}, {"target", StructConstant(KSStr("_top"))}}), "out",
         "<a  TARGET=_top HREF=\"http://example.com/?a=1&amp;b=2\">out</a>"},
        {"disabled by a zero: body and string only",
         StructAssoc({{"action", StructPath("go")}, {"disabled", StructPath("zero")}, {"string", StructPath("label")},
                      {"target", StructConstant(KSStr("_top"))}}),
         "<i>off</i> ", "<i>off</i> a&lt;b"},
        {"disabled binding that yields nothing", StructAssoc({{"action", StructPath("go")}, {"disabled", StructPath("none")}}),
         "on", "<a  HREF=\"" + self + "\">on</a>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row has its own body, and the string is written after it.
        KSRef<PVDynamicElement> link = make("PVHyperlink", r.bindings, StructPlaceholder(r.body).get());
        EXPECT_EQ(generate(link.get()), r.html);
        // Writing a link must leave the element ID at Main.0.
        EXPECT_EQ(StructText(context->elementID().get()), "Main.0");
    }
}

TEST_F(HyperlinkTest, HrefThatYieldsNothingIsLeftOutAndLogged) {
    KSRef<PVDynamicElement> link = make("PVHyperlink", StructAssoc({{"href", StructPath("none")}}), StructPlaceholder("x").get());
    testing::internal::CaptureStderr();
    std::string html = generate(link.get());
    std::string err = testing::internal::GetCapturedStderr();
    // The HREF attribute is left out, but the tag and the body are still written.
    EXPECT_EQ(html, "<a>x</a>");
    EXPECT_NE(err.find("PVHyperlink: href not speicified.\n"), std::string::npos) << err;
}

TEST_F(HyperlinkTest, ActsOnlyForItsOwnSenderAndNeverVisitsItsBody) {
    controller->vars->setObjectForKey(KSStr("next page"), "go");
    controller->vars->setObjectForKey(KSStr("Other"), "target");
    // The action link's body is a recorder. log stays empty below, so invoke never reaches the
    // body, even for the child's sender Main.0.0.
    KSRef<PVDynamicElement> action = make("PVHyperlink", StructAssoc({{"action", StructPath("go")}}), recorders({"Main.0.0"}).get());
    KSRef<PVDynamicElement> page = make("PVHyperlink", StructAssoc({{"pageName", StructPath("target")}}));
    KSRef<PVDynamicElement> lost = make("PVHyperlink", StructAssoc({{"pageName", StructPath("none")}}));
    KSRef<PVDynamicElement> href = make("PVHyperlink", StructAssoc({{"href", StructConstant(KSStr("x.html"))}}));
    KSRef<PVDynamicElement> off =
        make("PVHyperlink", StructAssoc({{"action", StructPath("go")}, {"disabled", StructConstant(KSStr(""))}}));

    // Only the exact sender Main.0 runs the action. A child ID, a parent ID and a null request all
    // give nothing.
    EXPECT_EQ(invoke(action.get(), "Main.0"), "next page");
    EXPECT_EQ(invoke(action.get(), "Main.0.0"), "(none)");
    EXPECT_EQ(invoke(action.get(), "Main"), "(none)");
    EXPECT_EQ(StructText(action->invokeActionForRequestInContext(nullptr, context.get()).get()), "(none)");
    EXPECT_TRUE(log.empty());

    // For a sender that is not its own, the page link answers nothing without asking the
    // application, so asked stays 0.
    EXPECT_EQ(invoke(page.get(), "Main.1"), "(none)");
    EXPECT_EQ(app.asked, 0);
    // For its own sender, the link asks the application for the page named by the binding's value.
    EXPECT_EQ(invoke(page.get(), "Main.0"), "page Other");
    // A pageName that yields nothing throws, with "(null)" as the name.
    EXPECT_EQ(StructReasonOf([&] { invoke(lost.get(), "Main.0"); }),
              "KSGenericException: PVHyperlink: cannot find page named: (null).");
    // An href link answers other senders with nothing, and throws for its own sender because it
    // has no page name to look up.
    EXPECT_EQ(invoke(href.get(), "Main.1"), "(none)");
    EXPECT_EQ(StructReasonOf([&] { invoke(href.get(), "Main.0"); }), "KSGenericException: PVHyperlink: Missing page name.");

    // A disabled link answers its own sender with a PVNoContentElement instead of running the
    // action, and answers other senders with nothing.
    KSRef<KSObject> none = off->invokeActionForRequestInContext(requestFor("Main.0").get(), context.get());
    EXPECT_TRUE(ks_cast<PVNoContentElement>(none.get()));
    EXPECT_EQ(invoke(off.get(), "Main.1"), "(none)");
}

TEST_F(HyperlinkTest, Description) {
    KSRef<PVAssociation> go = StructPath("go"), label = StructPath("label");
    std::string text = StructText(make("PVHyperlink", StructAssoc({{"action", go}, {"string", label}})).get());
    // The tail lists the associations in the order action, string, href, pageName, disabled.
    // action appears as its own description, string as a hex address, and each unbound one as 0x0.
    std::string tail = " action: " + StructText(go.get()) + " string: " +
                       KSString::format("0x%x", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(label.get())))
                           ->UTF8String() +
                       " href: 0x0 pageName: 0x0 disabled: 0x0>";
    // The description is checked only by its prefix and its tail, because the middle holds the
    // object's address.
    EXPECT_EQ(text.rfind("<<PVHyperlink self = ", 0), 0u) << text;
    // std::min stops substr from starting before zero when the text is shorter than the tail; in
    // that case the whole text is compared and the check fails.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
}

}  // namespace
