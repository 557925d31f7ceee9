/*
 * Exercises the dynamic element factory and the concrete and HTML dynamic element classes under
 * gtest. A few local element classes (an identifier recorder, tagged and tagless HTML elements,
 * one that claims an association, one whose initialiser fails) are touched once per suite in
 * SetUpTestSuite, before any test looks them up by class name. Each test gets a fresh context with
 * a URL prefix, an application name, a page name and a controller whose vars dictionary supplies
 * key-path values. Elements are built with make, driven through the prepare, invoke and generate
 * passes, and their HTML is compared as a string. Failures are caught as KSException and compared
 * as "name: reason".
 */
#include "PVF/DynamicElement/PVDynamicElement.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVDynamicElementClasses.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLDynamicElement/PVHTMLURLValuedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

namespace {

// Records the element identifier it sees in each pass; answers a result when told to.
class IDRecorder : public PVElement {
    KS_DECLARE_CLASS(IDRecorder, PVElement)
public:
    IDRecorder() = default;
    // Shared with the test so that the passes of sibling recorders land in one vector in call
    // order. It must be set before any pass runs, because each override dereferences it.
    std::vector<std::string>* log = nullptr;
    bool answers = false;
    void prepareForRequestInContext(PVRequest*, PVContext* c) override { log->push_back("p " + id(c)); }
    // A non-null answer ends the parent's invoke pass. The expected log in
    // ChildrenGetTheirElementIDs has no "i Main.2" because the recorder at Main.1 answers.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest*, PVContext* c) override {
        log->push_back("i " + id(c));
        return answers ? KSStr("result " + id(c)) : nullptr;
    }
    void generateResponseInContext(PVResponse* r, PVContext* c) override {
        log->push_back("g " + id(c));
        // The bracketed identifier makes each child's position visible in the generated content.
        r->appendContentHTML(KSStr("[" + id(c) + "]").get());
    }

private:
    // Reads the identifier the parent has set for this child at the moment of the call.
    static std::string id(PVContext* c) { return c->elementID()->UTF8String(); }
};
KS_DEFINE_CLASS(IDRecorder)

class TestDiv : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(TestDiv, PVHTMLDynamicElement)
public:
    TestDiv() = default;
    // Supplies the tag written around the content, as in "<div ...>Hi</div>".
    KSRef<KSString> elementName() const override { return KSStr("div"); }
};
KS_DEFINE_CLASS(TestDiv)

class TestAnchor : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(TestAnchor, PVHTMLDynamicElement)
public:
    TestAnchor() = default;
    // The "a" tag also lets an <a> tag found in a template be adopted, as TemplateTagIsAdopted
    // checks.
    KSRef<KSString> elementName() const override { return KSStr("a"); }
};
KS_DEFINE_CLASS(TestAnchor)

// Claims "x" and checks it; everything else is passed through to the tag.
class TestChecked : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(TestChecked, PVHTMLDynamicElement)
public:
    TestChecked() = default;
    KSRef<KSString> elementName() const override { return KSStr("span"); }
    // Defined below, after PVInitGuard.h is included, because it needs PVGuardInit.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    // Holds the "x" association, which is kept out of associations() so that it is not rendered as
    // an attribute.
    KSRef<KSObject> x_;
};
KS_DEFINE_CLASS(TestChecked)

// An HTML dynamic element class that forgot its tag name.
class TestNoTag : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(TestNoTag, PVHTMLDynamicElement)
public:
    // With no elementName override, creation raises "TestNoTag must implement - elementName".
    TestNoTag() = default;
};
KS_DEFINE_CLASS(TestNoTag)

// A class whose initialiser yields nothing.
class TestRefuses : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(TestRefuses, PVConcreteDynamicElement)
public:
    TestRefuses() = default;
    // Returning false makes the factory raise KSInvalidArgumentException instead of answering an
    // element.
    bool initWithNameAssociationsContentElements(const KSString*, const KSDictionary*, const KSArray*) override {
        return false;
    }
};
KS_DEFINE_CLASS(TestRefuses)

}  // namespace

#include "PVF/DynamicElement/PVInitGuard.h"

bool TestChecked::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                          const KSArray* contentElements) {
    // A raise inside the lambda has its reason prefixed through this format. A missing x therefore
    // reports "TestChecked: TestChecked: missing x".
    return PVGuardInit("TestChecked: %@", [&] {
        // The copy leaves the caller's dictionary whole, so x can still be read from it below.
        // Only the copy loses "x" before the base class sees it.
        KSRef<KSMutableDictionary> rest = associations->mutableCopy();
        rest->removeObjectForKey(KSStr("x").get());
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), contentElements))
            return false;
        x_ = KSRetain(associations->objectForKey("x"));
        // This is checked after the base initialiser succeeds, so a missing x still fails creation
        // through the guard.
        if (!x_) KSException::raise(KSGenericException, "TestChecked: missing x");
        return true;
    });
}

namespace {

// A controller that answers from a dictionary.
class ElementController : public KSObject {
    KS_DECLARE_CLASS(ElementController, KSObject)
public:
    ElementController() = default;
    // Key-path associations resolve against these entries. Tests change them between generations
    // to show that values are read again each time.
    KSRef<KSMutableDictionary> vars = KSMutableDictionary::dictionary();
    KSRef<KSObject> valueForKey(const KSString* key) { return KSRef<KSObject>::retain(vars->objectForKey(key)); }
    static void registerClass(KSClassBuilder<ElementController>& c) {
        // Exposes valueForKey: to key-value coding, so a lookup of a key absent from vars yields
        // null.
        c.method("valueForKey:", &ElementController::valueForKey);
    }
};
KS_DEFINE_CLASS(ElementController)

std::string text(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

KSRef<KSDictionary> assoc(std::initializer_list<std::pair<const char*, KSRef<PVAssociation>>> pairs) {
    auto d = KSMutableDictionary::dictionary();
    for (auto& [k, v] : pairs) d->setObjectForKey(v, KSStr(k).get());
    return d;
}
// A fixed value that is the same on every evaluation.
KSRef<PVAssociation> constant(KSRef<KSObject> v) { return PVAssociation::associationWithValue(v.get()); }
// A key path that is resolved against the component controller each time it is evaluated.
KSRef<PVAssociation> path(const char* p) { return PVAssociation::associationWithKey(KSStr(p).get()); }

// The placeholder element of a parsed template «<plover name=X>...</plover>».
KSRef<PVHTMLElement> placeholder(const char* body) {
    // The body is parsed inside a placeholder tag.
    KSRef<PVHTMLElement> root = PVHTMLElement::elementWithHTMLString(KSStr(std::string("<plover name=X>") + body + "</plover>").get());
    // The root's first content element is the placeholder itself, and its content elements are the
    // parts of the body. For example, "a<b>c</b>" gives two parts.
    return ks_cast<PVHTMLElement>(KSRef<KSObject>::retain(root->contentElements()->objectAtIndex(0)));
}

std::string contentOf(PVResponse* r) {
    KSRef<KSMutableData> d = r->content();
    // Uses the explicit length, so the content is compared byte for byte without relying on a
    // terminator.
    return std::string(reinterpret_cast<const char*>(d->bytes()), d->length());
}

class DynamicElementTest : public ::testing::Test {
protected:
    // Runs once for the suite. Each staticClass call touches a class before make looks it up by
    // name.
    static void SetUpTestSuite() {
        PVRegisterDynamicElementClasses();
        TestDiv::staticClass();
        TestAnchor::staticClass();
        TestChecked::staticClass();
        TestNoTag::staticClass();
        TestRefuses::staticClass();
        PVImage::staticClass();
        PVBody::staticClass();
    }
    void SetUp() override {
        context = PVContext::context();
        // The prefix, application name and page name together make up the page URL checked in
        // ImageWithValueServesItself.
        context->setPageURLPrefix(KSStr("/cgi-bin/Plover").get());
        context->setApplicationName(KSStr("Shop").get());
        // Setting the page name also resets the element identifier to "Main", which the child
        // identifiers build on.
        context->setPageName(KSStr("Main").get());
        controller = KSMake<ElementController>();
        context->setComponentController(controller.get());
        response = htmlResponse();
    }
    static KSRef<PVResponse> htmlResponse() {
        auto r = PVResponse::response();
        // Every response is marked as HTML before any element writes into it.
        r->setHeaderForKey(KSStr("text/html").get(), "content-type");
        return r;
    }
    KSRef<PVDynamicElement> make(const char* name, KSRef<KSDictionary> associations, PVElement* templ = nullptr) {
        // Passes a null template unless one is given.
        return PVDynamicElement::elementWithNameAssociationsTemplate(KSStr(name).get(), associations.get(), templ);
    }
    // Answers "name: reason" for a KSException and "(no exception)" when f returns normally. Other
    // exception types propagate.
    static std::string reasonOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const KSException& e) {
            return e.name()->UTF8String() + ": " + e.reason()->UTF8String();
        }
        return "(no exception)";
    }

    KSRef<PVContext> context;
    KSRef<ElementController> controller;
    KSRef<PVResponse> response;
};

TEST_F(DynamicElementTest, FactoryAnswersNoneForUnknownAndNonElementClasses) {
    // Unknown names and registered classes that are not dynamic elements both yield null from the
    // factory.
    for (const char* name : {"NoSuchElement", "KSString", "PVHTMLGroup", "PVAssociation", "pvstring"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(make(name, KSDictionary::dictionary()), nullptr);
    }
    // A null name yields null rather than raising.
    EXPECT_EQ(PVDynamicElement::elementWithNameAssociationsTemplate(nullptr, nullptr, nullptr), nullptr);
    // a class message sent to an element class forwards to the named class
    KSRef<KSObject> viaMessage = PVDynamicElement::staticClass()->performWithObjects(
        KSSelectorFromString("elementWithName:associations:template:"),
        std::vector<KSObject*>{KSStr("TestDiv").get(), KSDictionary::dictionary().get(), nullptr});
    // ks_cast gives null unless the forwarded call really built a TestDiv.
    EXPECT_TRUE(ks_cast<TestDiv>(viaMessage));
}

TEST_F(DynamicElementTest, FactoryRaisesWhenTheInitialiserYieldsNothing) {
    // TestRefuses returns false from its initialiser, so the factory raises.
    std::string r = reasonOf([&] { make("TestRefuses", KSDictionary::dictionary(), placeholder("").get()); });
    // rfind at position 0 tests for a prefix, because the message goes on to describe the
    // associations.
    EXPECT_TRUE(r.rfind("KSInvalidArgumentException: \n\tCannot initialize dyamic element named TestRefuses: associations: ", 0) == 0) << r;
}

TEST_F(DynamicElementTest, HyperLinkIsRenamedWithOneWarning) {
    // Whether or not the real hyperlink class is linked in, the renamed lookup is what counts.
    bool known = KSClassFromString("PVHyperlink") != nullptr;
    // Stderr is captured across both lookups so that repeated warnings would show.
    testing::internal::CaptureStderr();
    KSRef<PVDynamicElement> first = make("PVHyperLink", assoc({{"href", constant(KSStr("http://x/"))}}), placeholder("Go").get());
    KSRef<PVDynamicElement> second = make("PVHyperLink", assoc({{"href", constant(KSStr("http://x/"))}}), placeholder("Go").get());
    std::string err = testing::internal::GetCapturedStderr();
    const std::string warning = "*** WARNING: PVHyperLink will be changed to PVHyperlink after PVF Beta 1.\n";
    ASSERT_NE(err.find(warning), std::string::npos) << err;
    // The first and last positions match only when the warning appears exactly once for the two
    // lookups.
    EXPECT_EQ(err.find(warning), err.rfind(warning)) << "warned twice: " << err;
    if (known) {
        ASSERT_TRUE(first);
        EXPECT_EQ(first->className(), "PVHyperlink");
    } else {
        EXPECT_EQ(first, nullptr);
    }
}

TEST_F(DynamicElementTest, ChildrenGetTheirElementIDs) {
    std::vector<std::string> log;
    auto children = KSMutableArray::array();
    std::vector<KSRef<IDRecorder>> recorders;
    // Three recorders, of which only the middle one (i == 1) answers the invoke pass.
    for (int i = 0; i < 3; ++i) {
        auto r = KSMake<IDRecorder>();
        r->log = &log;
        r->answers = (i == 1);
        children->addObject(r);
        recorders.push_back(r);
    }
    auto element = KSMake<PVConcreteDynamicElement>();
    ASSERT_TRUE(element->initWithNameAssociationsContentElements(KSStr("X").get(), nullptr, children.get()));
    element->prepareForRequestInContext(nullptr, context.get());
    KSRef<KSObject> result = element->invokeActionForRequestInContext(nullptr, context.get());
    element->generateResponseInContext(response.get(), context.get());
    // Each pass visits the children in order, with the index appended to the page identifier. The
    // invoke pass stops at Main.1, the first non-null answer.
    const std::vector<std::string> expected = {"p Main.0", "p Main.1", "p Main.2", "i Main.0",
                                               "i Main.1", "g Main.0", "g Main.1", "g Main.2"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(text(result.get()), "result Main.1");
    // After all passes the context is back at "Main", so each child's component was removed after
    // its visit.
    EXPECT_EQ(context->elementID()->UTF8String(), "Main");
    // no children: nothing happens, the invoke pass answers none
    auto empty = KSMake<PVConcreteDynamicElement>();
    // A null name, null associations and null children are accepted. The invoke pass then has
    // nothing to visit and answers null.
    empty->initWithNameAssociationsContentElements(nullptr, nullptr, nullptr);
    EXPECT_EQ(empty->invokeActionForRequestInContext(nullptr, context.get()), nullptr);
}

TEST_F(DynamicElementTest, ConcreteElementNeedsAnHTMLTemplate) {
    auto recorder = KSMake<IDRecorder>();
    // Both a null template and a template that is not HTML raise the same message.
    for (PVElement* bad : {static_cast<PVElement*>(nullptr), static_cast<PVElement*>(recorder.get())}) {
        std::string r = reasonOf([&] { make("PVConcreteDynamicElement", KSDictionary::dictionary(), bad); });
        EXPECT_EQ(r, "KSInvalidArgumentException: PVConcreteDynamicElement: Not an HTML template.");
    }
    KSRef<PVDynamicElement> ok = make("PVConcreteDynamicElement", KSDictionary::dictionary(), placeholder("a<b>c</b>").get());
    ASSERT_TRUE(ok);
    // "a<b>c</b>" gives two content elements: the text "a" and the b element.
    EXPECT_EQ(static_cast<PVConcreteDynamicElement*>(ok.get())->contentElements()->count(), 2u);
}

TEST_F(DynamicElementTest, HTMLElementFailures) {
    auto recorder = KSMake<IDRecorder>();
    // An HTML dynamic element rejects a template that is not HTML, yet accepts none at all (see
    // bare below).
    EXPECT_EQ(reasonOf([&] { make("TestDiv", KSDictionary::dictionary(), recorder.get()); }),
              "KSInvalidArgumentException: PVHTMLDynamicElement: Non-html template in initialization.");
    EXPECT_EQ(reasonOf([&] { make("TestNoTag", KSDictionary::dictionary()); }),
              "KSGenericException: TestNoTag must implement - elementName");
    // a check inside the class's own guard gets the class prefix (the name stands twice)
    EXPECT_EQ(reasonOf([&] { make("TestChecked", KSDictionary::dictionary()); }),
              "KSGenericException: TestChecked: TestChecked: missing x");
    // a missing template is accepted
    KSRef<PVDynamicElement> bare = make("TestDiv", KSDictionary::dictionary());
    ASSERT_TRUE(bare);
    EXPECT_EQ(static_cast<PVHTMLDynamicElement*>(bare.get())->contentElements(), nullptr);
    // A regex is used because the object's address differs on each run. With no template, the
    // content elements print as (null).
    EXPECT_TRUE(std::regex_match(text(bare.get()),
                                 std::regex(R"(<TestDiv self = 0x[0-9a-f]+ associations = \{\} content elements = \(null\))")))
        << text(bare.get());
}

TEST_F(DynamicElementTest, ClaimedNamesAreNotPassedThrough) {
    // Only "x" is claimed by TestChecked. "class" is left for the tag.
    KSRef<PVDynamicElement> e = make("TestChecked", assoc({{"x", constant(KSStr("1"))}, {"class", constant(KSStr("c"))}}));
    ASSERT_TRUE(e);
    auto* checked = static_cast<TestChecked*>(e.get());
    EXPECT_TRUE(checked->x_);
    // One association remains, the passed-through "class".
    EXPECT_EQ(checked->associations()->count(), 1u);
    EXPECT_NE(checked->associations()->objectForKey("class"), nullptr);
}

TEST_F(DynamicElementTest, AttributesAreEvaluatedAndRendered) {
    // "w" resolves to 3. "missing" has no entry, so title evaluates to null.
    controller->vars->setObjectForKey(KSNumber::numberWithInt(3), "w");
    KSRef<PVDynamicElement> e =
        make("TestDiv", assoc({{"width", path("w")}, {"title", path("missing")}, {"lang", constant(KSStr("en"))}}),
             placeholder("Hi").get());
    ASSERT_TRUE(e);
    KSRef<KSMutableDictionary> attrs =
        static_cast<PVHTMLDynamicElement*>(e.get())->attributeDictionaryWithResponseInContext(response.get(), context.get());
    // Two attributes, because the null title is left out rather than kept as an empty entry.
    EXPECT_EQ(attrs->count(), 2u);
    EXPECT_EQ(text(attrs->objectForKey("width")), "3");
    EXPECT_EQ(attrs->objectForKey("title"), nullptr);
    e->generateResponseInContext(response.get(), context.get());
    // Attribute names are written in upper case, and the title that evaluated to null does not
    // appear.
    EXPECT_EQ(contentOf(response.get()), "<div  WIDTH=3 LANG=en>Hi</div>");
}

TEST_F(DynamicElementTest, RepeatedGenerationsFollowTheValuesAndTheBaseURL) {
    // The constant relative src is joined to the component base URL on each generation, for
    // example "/a/" and "r.gif" give "/a/r.gif".
    KSRef<PVDynamicElement> img = make("PVImage", assoc({{"alt", path("a")}, {"src", constant(KSStr("r.gif"))}}));
    ASSERT_TRUE(img);
    auto generate = [&](const char* alt, const char* base) {
        // A null alt removes the key, so the alt path resolves to nothing on that generation.
        if (alt)
            controller->vars->setObjectForKey(KSStr(alt), "a");
        else
            controller->vars->removeObjectForKey(KSStr("a").get());
        context->setComponentBaseURL(KSStr(base).get());
        auto r = htmlResponse();
        img->generateResponseInContext(r.get(), context.get());
        return contentOf(r.get());
    };
    EXPECT_EQ(generate("x", "/a/"), "<img  ALT=x SRC=\"/a/r.gif\">");
    EXPECT_EQ(generate("x", "/a/"), "<img  ALT=x SRC=\"/a/r.gif\">");
    EXPECT_EQ(generate("y", "/a/"), "<img  ALT=y SRC=\"/a/r.gif\">");
    EXPECT_EQ(generate("x", "/b/"), "<img  ALT=x SRC=\"/b/r.gif\">");
    // With no value for alt, the ALT attribute is omitted entirely.
    EXPECT_EQ(generate(nullptr, "/b/"), "<img  SRC=\"/b/r.gif\">");
    // Going back to earlier inputs gives the earlier output, so nothing from a previous generation
    // is reused.
    EXPECT_EQ(generate("x", "/a/"), "<img  ALT=x SRC=\"/a/r.gif\">");

    // A value the controller changes in place between two generations is the same object both
    // times; the second generation must still show its new text.
    auto text = KSMake<KSMutableString>(u"one");
    controller->vars->setObjectForKey(text, "a");
    auto again = [&] {
        auto r = htmlResponse();
        img->generateResponseInContext(r.get(), context.get());
        return contentOf(r.get());
    };
    EXPECT_EQ(again(), "<img  ALT=one SRC=\"/a/r.gif\">");
    text->setString(KSStr("two").get());
    EXPECT_EQ(again(), "<img  ALT=two SRC=\"/a/r.gif\">");
}

TEST_F(DynamicElementTest, TemplateTagIsAdopted) {
    // The template's body is itself an <a> tag, the same tag TestAnchor writes.
    KSRef<PVHTMLElement> templ = placeholder("<a target=_top>Go</a>");
    KSRef<PVDynamicElement> e = make("TestAnchor", assoc({{"href", constant(KSStr("http://x/y"))}}), templ.get());
    ASSERT_TRUE(e);
    e->generateResponseInContext(response.get(), context.get());
    // The template's TARGET is kept, and its inner "Go" becomes the content. Declared associations
    // are added after it.
    EXPECT_EQ(contentOf(response.get()), "<a  TARGET=_top HREF=\"http://x/y\">Go</a>");
    // a declared association replaces the template's attribute
    auto r2 = htmlResponse();
    KSRef<PVDynamicElement> e2 = make("TestAnchor", assoc({{"target", constant(KSStr("main"))}}), templ.get());
    e2->generateResponseInContext(r2.get(), context.get());
    EXPECT_EQ(contentOf(r2.get()), "<a  TARGET=main>Go</a>");
    // no tag of that name: the whole template body is the content
    auto r3 = htmlResponse();
    KSRef<PVDynamicElement> e3 = make("TestAnchor", KSDictionary::dictionary(), placeholder("<b>Go</b>").get());
    e3->generateResponseInContext(r3.get(), context.get());
    EXPECT_EQ(contentOf(r3.get()), "<a><b>Go</b></a>");
}

// Each URL-valued class needs exactly one of its URL attribute and "value". An empty set and a set
// with both raise the same message.
TEST_F(DynamicElementTest, URLValuedElementNeedsExactlyOneOfURLAndValue) {
    const char* both = "KSGenericException: PVHTMLURLValuedElement: PVHTMLURLValuedElement: no 'src' and 'value' "
                       "attributes or both are present.";
    EXPECT_EQ(reasonOf([&] { make("PVImage", KSDictionary::dictionary()); }), both);
    EXPECT_EQ(reasonOf([&] { make("PVImage", assoc({{"src", constant(KSStr("a.gif"))}, {"value", path("pic")}})); }),
              both);
    // PVBody's URL attribute is "background", so "src" does not satisfy it.
    EXPECT_EQ(reasonOf([&] { make("PVBody", assoc({{"src", constant(KSStr("a.gif"))}})); }),
              "KSGenericException: PVHTMLURLValuedElement: PVHTMLURLValuedElement: no 'background' and 'value' "
              "attributes or both are present.");
    // "backgroundValue" on its own is accepted for PVBody.
    EXPECT_TRUE(make("PVBody", assoc({{"backgroundValue", path("pic")}})));
}

TEST_F(DynamicElementTest, ImageWithValueServesItself) {
    controller->vars->setObjectForKey(KSStr("picture"), "pic");
    KSRef<PVDynamicElement> img = make("PVImage", assoc({{"value", path("pic")}, {"alt", constant(KSStr("A"))}}));
    ASSERT_TRUE(img);
    // The image sits at Main.4, and the identifier ends the generated src URL after "$".
    context->appendElementIDIndex(4);
    img->generateResponseInContext(response.get(), context.get());
    // The src is the page URL: prefix, application, page name with ".pv", then "$" and the element
    // identifier.
    EXPECT_EQ(contentOf(response.get()), "<img  ALT=A SRC=\"/cgi-bin/Plover/Shop/Main.pv$Main.4\">");

    auto request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("GET /cgi-bin/Plover/Shop/Main.pv$Main.4 HTTP/1.0").get(), KSDictionary::dictionary().get(), nullptr,
        KSStr("/tmp").get(), nullptr);
    // A request whose URL names this element's identifier gets the controller's value back from
    // the invoke pass.
    EXPECT_EQ(text(img->invokeActionForRequestInContext(request.get(), context.get()).get()), "picture");
    context->deleteLastElementIDComponent();
    context->appendElementIDIndex(5);
    // At Main.5 the identifier no longer matches, so the image answers null.
    EXPECT_EQ(img->invokeActionForRequestInContext(request.get(), context.get()), nullptr);
}

TEST_F(DynamicElementTest, ImageWithoutURLLogs) {
    // The "nothing" path has no entry, so src evaluates to null when the response is generated.
    KSRef<PVDynamicElement> img = make("PVImage", assoc({{"src", path("nothing")}}));
    testing::internal::CaptureStderr();
    img->generateResponseInContext(response.get(), context.get());
    std::string err = testing::internal::GetCapturedStderr();
    // Only the tail of the log line is matched, since the text before "]" is not fixed.
    EXPECT_NE(err.find("] src: url attributes not specified.\n"), std::string::npos) << err;
    // Without a URL the tag is written bare, with no attributes.
    EXPECT_EQ(contentOf(response.get()), "<img>");
    controller->vars->setObjectForKey(KSStr("/i/a.gif"), "pic");
    auto r2 = htmlResponse();
    make("PVImage", assoc({{"src", path("pic")}}))->generateResponseInContext(r2.get(), context.get());
    EXPECT_EQ(contentOf(r2.get()), "<img  SRC=\"/i/a.gif\">");
}

}  // namespace
