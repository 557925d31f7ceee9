// Form and input elements on a hand-made context: field naming, the in-form flag, the shared
// element left alone by the text area, log lines, descriptions, and the invoke rules that the
// end-to-end pages (tests/e2e/FormElementsTest.cpp) cannot reach as directly.

#include "PVF/HTMLDynamicElement/PVInput.h"

#include "PVF/HTMLDynamicElement/PVCheckBox.h"
#include "PVF/HTMLDynamicElement/PVForm.h"
#include "PVF/HTMLDynamicElement/PVPopUpButton.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "StructuralTestSupport.h"

namespace {

// Records whether the context says "in a form" in each pass.
class FormFlagProbe : public PVElement {
    // A child element that appends one line per pass to *log: the phase letter p, i or g, then
    // whether the context reports being inside a form. log must be set before any pass, since note
    // writes through it.
    KS_DECLARE_CLASS(FormFlagProbe, PVElement)
public:
    FormFlagProbe() = default;
    std::vector<std::string>* log = nullptr;
    void prepareForRequestInContext(PVRequest*, PVContext* c) override { note("p", c); }
    // Returns no result, so the probe never answers an invoke itself.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest*, PVContext* c) override {
        note("i", c);
        return nullptr;
    }
    void generateResponseInContext(PVResponse*, PVContext* c) override { note("g", c); }

private:
    void note(const char* phase, PVContext* c) {
        log->push_back(std::string(phase) + (c->isInForm() ? " in form" : " outside"));
    }
};
KS_DEFINE_CLASS(FormFlagProbe)

class InputTest : public StructuralTest {
protected:
    // Builds a POST for the Main page. The text after '$' in the URL is the sender ID the tests
    // vary, and content is the url-encoded form body.
    KSRef<PVRequest> post(const std::string& senderID, const std::string& content) {
        return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST /cgi-bin/Plover/Shop/Main.pv$" + senderID + " HTTP/1.0").get(), nullptr,
            KSMake<KSData>(content).get(), KSStr("/tmp").get(), nullptr);
    }
    // A fresh HTML response on each call keeps output from earlier calls out of the returned
    // content.
    std::string generate(PVElement* e) {
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        return StructContent(response.get());
    }
    // Wraps the children in a PVHTMLGroup named plover so they can serve as an element's content.
    KSRef<PVHTMLElement> body(std::initializer_list<KSRef<PVElement>> children) {
        auto a = KSMutableArray::array();
        for (const auto& c : children) a->addObject(c);
        return PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
            PVHTMLGroup::staticClass(), KSStr("plover").get(), nullptr, a.get());
    }
    // Reads a controller variable as text; the tests below show nothing as "(none)" and an empty
    // array as "()".
    std::string var(const char* key) { return StructText(controller->vars->objectForKey(key)); }
};

TEST_F(InputTest, FieldNames) {
    // With the element ID Main.0.3, a name binding replaces the ID and a name that yields nothing
    // falls back to it. A partial name replaces only the last component (Main.0.3 becomes
    // Main.0.city), and a number is written as its digits.
    context->setElementID(KSStr("Main.0.3").get());
    struct {
        const char* name;
        KSRef<KSDictionary> bindings;
        const char* field;
    } rows[] = {
        {"element ID", StructAssoc({{"value", StructPath("v")}}), "Main.0.3"},
        {"name", StructAssoc({{"value", StructPath("v")}, {"name", StructConstant(KSStr("city"))}}), "city"},
        {"name that yields nothing", StructAssoc({{"value", StructPath("v")}, {"name", StructPath("none")}}),
         "Main.0.3"},
        {"partial name", StructAssoc({{"value", StructPath("v")}, {"partialName", StructConstant(KSStr("city"))}}),
         "Main.0.city"},
        {"number as name", StructAssoc({{"value", StructPath("v")}, {"name", StructConstant(KSNumber::numberWithInt(7))}}),
         "7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto made = make("PVTextField", r.bindings);
        // ks_cast yields null unless the made element is a PVInput; the assertion stops the row
        // before it is used.
        auto* field = ks_cast<PVInput>(made.get());
        ASSERT_TRUE(field);
        EXPECT_EQ(StructText(field->nameInContext(context.get()).get()), r.field);
        // Computing the name must leave the context's element ID as it was.
        EXPECT_EQ(StructText(context->elementID().get()), "Main.0.3");
    }
    auto madeAny = make("PVTextField", StructAssoc({{"value", StructPath("v")}}));
    auto* any = ks_cast<PVInput>(madeAny.get());
    // The helper swaps the last ID component for the given name: zip gives Main.0.zip.
    EXPECT_EQ(StructText(any->_elementIDForNameInContext(KSStr("zip").get(), context.get()).get()), "Main.0.zip");
    EXPECT_EQ(StructText(context->elementID().get()), "Main.0.3");
}

TEST_F(InputTest, FormSetsTheInFormFlagForEachPassAndWalksOnlyWhenSubmitted) {
    auto probe = KSMake<FormFlagProbe>();
    probe->log = &log;
    KSRef<PVDynamicElement> form = make("PVForm", StructAssoc({}), body({probe}).get());
    // Appending 0 gives the context the form's own ID, Main.0, so requestFor("Main.0") names this
    // form as the sender.
    context->appendElementIDComponent(KSStr("0").get());
    KSRef<PVRequest> mine = requestFor("Main.0");
    form->prepareForRequestInContext(mine.get(), context.get());
    form->invokeActionForRequestInContext(mine.get(), context.get());
    // The flag is cleared again once the form's pass ends.
    EXPECT_FALSE(context->isInForm());
    // Another sender: the children are not visited in the first two passes.
    KSRef<PVRequest> other = requestFor("Main.1");
    // With sender Main.1 the form skips its children in prepare and invoke. The probe therefore
    // logs only during generate, which visits them whatever the sender, so the log holds exactly
    // three lines.
    form->prepareForRequestInContext(other.get(), context.get());
    form->invokeActionForRequestInContext(other.get(), context.get());
    EXPECT_EQ(generate(form.get()).substr(0, 6), "<form ");
    EXPECT_FALSE(context->isInForm());
    EXPECT_EQ(log, (std::vector<std::string>{"p in form", "i in form", "g in form"}));
}

TEST_F(InputTest, NestedFormsAreRefused) {
    // A form that another form reaches at request time (through a nested component).
    KSRef<PVDynamicElement> inner = make("PVForm", StructAssoc({}));
    context->setElementID(KSStr("Main.0.2").get());
    // Setting the flag puts this form inside another as far as the context can tell. Each of the
    // three passes must then raise, naming the form's element ID.
    context->setInForm(true);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(StructReasonOf([&] {
                      if (pass == 0) inner->prepareForRequestInContext(requestFor("Main.0.2").get(), context.get());
                      if (pass == 1) inner->invokeActionForRequestInContext(requestFor("Main.0.2").get(), context.get());
                      if (pass == 2) generate(inner.get());
                  }),
                  "KSGenericException: PVForm: the form Main.0.2 stands inside another form; forms cannot be nested.");
    }
    // Resets the context so the makes below run outside any form.
    context->setElementID(KSStr("Main").get());
    context->setInForm(false);
    // A form in the body of another is refused when the outer one is made.
    EXPECT_EQ(StructReasonOf([&] { make("PVForm", StructAssoc({}), body({inner}).get()); }),
              "KSInvalidArgumentException: PVForm: a form cannot hold another form.");
    // The check also finds a form tag buried in plain template markup.
    EXPECT_EQ(StructReasonOf([&] { make("PVForm", StructAssoc({}), StructPlaceholder("<div><form></form></div>").get()); }),
              "KSInvalidArgumentException: PVForm: a form cannot hold another form.");
    // The form's own tag in the template is adopted, not nested.
    EXPECT_TRUE(make("PVForm", StructAssoc({}), StructPlaceholder("<form class=x><p>in</p></form>").get()));
}

TEST_F(InputTest, FormWithHrefThatYieldsNothingLogsAndHasNoAction) {
    KSRef<PVDynamicElement> form = make("PVForm", StructAssoc({{"href", StructPath("url")}}));
    // Capture starts before generate so the line it writes to stderr is caught.
    testing::internal::CaptureStderr();
    std::string html = generate(form.get());
    std::string err = testing::internal::GetCapturedStderr();
    // With href yielding nothing, the tag gets no ACTION attribute at all.
    EXPECT_EQ(html, "<form  METHOD=post></form>");
    EXPECT_NE(err.find("PVForm:action attribute evaluates to nil\n"), std::string::npos) << err;
    controller->vars->setObjectForKey(KSStr("/elsewhere/x.html"), "url");
    EXPECT_EQ(generate(form.get()), "<form  METHOD=post ACTION=\"/elsewhere/x.html\"></form>");
    // Without href, the action is the page's own URL with $ and the element ID Main appended, and
    // the method binding replaces post.
    EXPECT_EQ(generate(make("PVForm", StructAssoc({{"method", StructConstant(KSStr("get"))}})).get()),
              "<form  METHOD=get ACTION=\"/cgi-bin/Plover/Shop/Main.pv$Main\"></form>");
}

TEST_F(InputTest, TextAreaLeavesItsSharedElementAlone) {
    KSRef<PVDynamicElement> area =
        make("PVText", StructAssoc({{"value", StructPath("v")}, {"rows", StructConstant(KSStr("3"))}}),
             StructPlaceholder("Dear ").get());
    auto* text = ks_cast<PVText>(area.get());
    ASSERT_TRUE(text);
    controller->vars->setObjectForKey(KSStr("a<b"), "v");
    // The associations dictionary is retained and its pointer kept, along with the child count, to
    // show that generating twice changes neither.
    KSRef<KSDictionary> before = KSRef<KSDictionary>::retain(text->associations());
    size_t children = text->contentElements()->count();
    // The template text Dear comes first and the value is escaped, a<b becoming a&lt;b; both runs
    // must give the same output.
    EXPECT_EQ(generate(text), "<textarea  ROWS=3 NAME=Main>Dear a&lt;b</textarea>");
    EXPECT_EQ(generate(text), "<textarea  ROWS=3 NAME=Main>Dear a&lt;b</textarea>");
    EXPECT_EQ(text->associations(), before.get());
    EXPECT_EQ(text->contentElements()->count(), children);
    EXPECT_TRUE(text->value());
    // Its prepare is the input base's: the submitted text, or none for a missing field.
    text->prepareForRequestInContext(post("Main", "Main=x+y").get(), context.get());
    // The body Main=x+y is decoded, + giving a space, and stored through the value binding.
    EXPECT_EQ(var("v"), "x y");
    text->prepareForRequestInContext(post("Main", "other=1").get(), context.get());
    // A body without a Main field sets the value to nothing.
    EXPECT_EQ(var("v"), "(none)");
}

TEST_F(InputTest, SubmitButtonBelongsToTheFormThatIsItsAncestor) {
    KSRef<PVDynamicElement> button = make("PVSubmitButton", StructAssoc({{"action", StructPath("go")}}));
    controller->vars->setObjectForKey(KSStr("went"), "go");
    // The button's ID is Main.0.10.3. It acts for its own ID and for IDs of its ancestors, matched
    // whole component by component. Main.0.1 is a string prefix of Main.0.10.3 yet is refused, and
    // the longer Main.0.10.30 is refused too.
    context->setElementID(KSStr("Main.0.10.3").get());
    struct {
        const char* sender;
        bool acts;
    } rows[] = {{"Main.0.10", true}, {"Main.0.10.3", true}, {"Main.0", true}, {"Main.0.1", false}, {"Main.0.10.30", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sender);
        KSRef<KSObject> result = button->invokeActionForRequestInContext(post(r.sender, "").get(), context.get());
        // A non-null result means the action bound to go was invoked.
        EXPECT_EQ(static_cast<bool>(result), r.acts);
    }
}

TEST_F(InputTest, ListsThatAreNoArraysLogAndShowNothing) {
    // A dictionary stands where an array is expected. Both selects write an empty tag and log, and
    // the browser's prepare also logs the value and stores an empty selection.
    controller->vars->setObjectForKey(KSDictionary::dictionary(), "list");
    KSRef<PVDynamicElement> popUp =
        make("PVPopUpButton", StructAssoc({{"list", StructPath("list")}, {"selection", StructPath("s")}}));
    KSRef<PVDynamicElement> browser =
        make("PVBrowser", StructAssoc({{"list", StructPath("list")}, {"selections", StructPath("s")}}));
    testing::internal::CaptureStderr();
    // With no size bound, the browser adds SIZE=5 where the pop-up writes only NAME.
    EXPECT_EQ(generate(popUp.get()), "<select  NAME=Main></select>");
    EXPECT_EQ(generate(browser.get()), "<select  NAME=Main SIZE=5></select>");
    browser->prepareForRequestInContext(post("Main", "Main=a").get(), context.get());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("PVSelect:'list' is not an array!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("PVBrowser:'list' is not an array!\n"), std::string::npos) << err;
    EXPECT_NE(err.find("PVBrowser: 'list' is not an array: {}\n"), std::string::npos) << err;
    EXPECT_EQ(var("s"), "()");
}

TEST_F(InputTest, CheckBoxListChoosesSeveralEntriesAsOneArray) {
    auto colours = KSMutableArray::array();
    for (const char* c : {"Red", "Green", "<Blue>"}) colours->addObject(KSStr(c));
    controller->vars->setObjectForKey(colours, "list");
    controller->vars->setObjectForKey(KSStr("Green"), "s");
    KSRef<PVDynamicElement> boxes = make(
        "PVCheckBoxList", StructAssoc({{"list", StructPath("list")}, {"selections", StructPath("s")},
                                       {"class", PVAssociation::associationWithValue(KSStr("pick").get())}}));
    // One labelled box per entry, its value the entry's text; a lone selected object ticks its
    // box; the tag's other attributes go on every box.
    EXPECT_EQ(generate(boxes.get()),
              "<label><input  CLASS=pick TYPE=checkbox NAME=Main VALUE=Red> Red</label>"
              "<label><input  CLASS=pick TYPE=checkbox NAME=Main VALUE=Green CHECKED> Green</label>"
              "<label><input  CLASS=pick TYPE=checkbox NAME=Main VALUE=&lt;Blue&gt;> &lt;Blue&gt;</label>");
    struct {
        const char* body;
        const char* chosen;
    } rows[] = {
        {"Main=%3CBlue%3E&Main=Red", "(Red, \"<Blue>\")"},  // in the list's order, not the browser's
        {"Main=Green", "(Green)"},                            // one ticked: still an array
        {"other=1", "()"},                                   // none ticked: an empty array
        {"Main=Purple", "()"},                               // a text no entry shows chooses nothing
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        // Each row's body is posted anew and its result read from s. The rows run in order, so the
        // last one, choosing nothing, leaves s an empty array.
        boxes->prepareForRequestInContext(post("Main", r.body).get(), context.get());
        EXPECT_EQ(var("s"), r.chosen);
    }
    // After the last row left s empty, no box is written checked.
    EXPECT_EQ(generate(boxes.get()).find("CHECKED"), std::string::npos);
}

TEST_F(InputTest, Descriptions) {
    // Formats an address the way the descriptions print bindings, so each can be matched; unbound
    // slots print as 0x0.
    auto id = [](const void* p) {
        return KSString::format("0x%x", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)))->UTF8String();
    };
    auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    KSRef<PVAssociation> v = StructPath("v");
    KSRef<PVAssociation> s = StructPath("s");
    KSRef<PVDynamicElement> form = make("PVForm", StructAssoc({{"action", v}}));
    std::string text = StructText(form.get());
    // rfind with start 0 equals 0 only when text begins with the prefix.
    EXPECT_EQ(text.rfind("<<PVForm self = ", 0), 0u) << text;
    // The form's description ends with its action binding's address and a null href.
    EXPECT_TRUE(endsWith(text, " action: " + id(v.get()) + " href: 0x0>")) << text;
    text = StructText(make("PVCheckBox", StructAssoc({{"value", v}, {"selection", s}})).get());
    EXPECT_EQ(text.rfind("<<PVCheckBox self = ", 0), 0u) << text;
    EXPECT_TRUE(endsWith(text, " checked: 0x0 selection: " + id(s.get()) + ">")) << text;
    text = StructText(make("PVPopUpButton", StructAssoc({{"list", v}, {"selection", s}})).get());
    EXPECT_TRUE(endsWith(text, " list: " + id(v.get()) + " item: 0x0 selection: " + id(s.get()) + ">")) << text;
    text = StructText(make("PVBrowser", StructAssoc({{"list", v}})).get());
    EXPECT_EQ(text.rfind("<PVBrowser self = ", 0), 0u) << text;
    EXPECT_TRUE(endsWith(text, " list: " + id(v.get()) + " item: 0x0 selections: 0x0 multiple: 0x0 size: 0x0")) << text;
}

}  // namespace

namespace {

// Every element that writes its own tag keeps what the template's tag says beyond its bindings:
// boolean attributes, data-* and aria-* attributes.
TEST_F(InputTest, TemplateTagsKeepBooleanDataAndAriaAttributes) {
    // Boolean attributes, a quoted data- value holding a space, and an aria- attribute are
    // appended to each template tag.
    const std::string extra = " required autofocus multiple data-role=\"pick one\" aria-label=Mail";
    const struct {
        const char* type;
        const char* tag;
        KSRef<KSDictionary> bindings;
    } cases[] = {
        {"PVTextField", "input", StructAssoc({{"value", StructPath("v")}})},
        {"PVPasswordField", "input", StructAssoc({{"value", StructPath("v")}})},
        {"PVHiddenField", "input", StructAssoc({{"value", StructPath("v")}})},
        {"PVText", "textarea", StructAssoc({{"value", StructPath("v")}})},
        {"PVSubmitButton", "input", StructAssoc({{"action", StructPath("go")}})},
        {"PVResetButton", "input", StructAssoc({})},
        {"PVCheckBox", "input", StructAssoc({{"checked", StructPath("v")}})},
        {"PVRadioButton", "input", StructAssoc({{"checked", StructPath("v")}})},
        {"PVCheckBoxList", "input", StructAssoc({{"list", StructPath("l")}, {"selections", StructPath("s")}})},
        {"PVPopUpButton", "select", StructAssoc({{"list", StructPath("l")}, {"selection", StructPath("s")}})},
        {"PVBrowser", "select", StructAssoc({{"list", StructPath("l")}, {"selections", StructPath("s")}})},
        {"PVForm", "form", StructAssoc({{"action", StructPath("go")}})},
        {"PVHyperlink", "a", StructAssoc({{"action", StructPath("go")}})},
        {"PVImage", "img", StructAssoc({{"src", StructConstant(KSStr("x.png"))}})},
        {"PVActiveImage", "img", StructAssoc({{"action", StructPath("go")}, {"src", StructConstant(KSStr("x.png"))}})},
        {"PVGenericElement", "hr", StructAssoc({{"elementName", StructConstant(KSStr("hr"))}})},
        {"PVGenericContainer", "div", StructAssoc({{"elementName", StructConstant(KSStr("div"))}})},
    };
    // Gives v a value and l a two-entry list so the controls that read them have content.
    controller->vars->setObjectForKey(KSStr("x"), "v");
    controller->vars->setObjectForKey(KSArray::arrayWithObjects({KSStr("a"), KSStr("b")}), "l");
    context->setElementID(KSStr("Main.0").get());
    for (const auto& c : cases) {
        const std::string tag = std::string("<") + c.tag + extra + ">";
        std::string html;
        // A throw from one type is reported as a failure and the loop goes on, so one type cannot
        // hide the others' results.
        try {
            html = generate(make(c.type, c.bindings, StructPlaceholder(tag).get()).get());
        } catch (const KSException& e) {
            ADD_FAILURE() << c.type << ": " << e.reason()->UTF8String();
            continue;
        }
        // Attribute names come out upper-cased, while values keep their case and quotes.
        for (const char* kept : {" REQUIRED", " AUTOFOCUS", " MULTIPLE", " DATA-ROLE=\"pick one\"", " ARIA-LABEL=Mail"})
            EXPECT_NE(html.find(kept), std::string::npos) << c.type << " lost" << kept << ": " << html;
    }
}

}  // namespace

namespace {

// A text field keeps the type its template tag or its declaration gives it when that is a field
// of one line of text; anything else is written as a plain text field.
TEST_F(InputTest, TextFieldKeepsTodaysTextTypes) {
    const struct {
        const char* tag;          // the template's tag
        KSRef<PVAssociation> type;  // a declared type, if any
        const char* written;
    } cases[] = {
        {"<input>", nullptr, "text"},
        {"<input type=email>", nullptr, "email"},
        {"<input type=\"date\">", nullptr, "date"},
        {"<input type=number min=1>", nullptr, "number"},
        {"<input type=tel>", nullptr, "tel"},
        {"<input type=url>", nullptr, "url"},
        {"<input type=search>", nullptr, "search"},
        {"<input type=range>", nullptr, "range"},
        {"<input type=color>", nullptr, "color"},
        {"<input type=time>", nullptr, "time"},
        {"<input type=datetime-local>", nullptr, "datetime-local"},
        {"<input type=month>", nullptr, "month"},
        {"<input type=week>", nullptr, "week"},
        {"<input type=EMAIL>", nullptr, "email"},
        {"<input type=checkbox>", nullptr, "text"},
        {"<input type=password>", nullptr, "text"},
        {"<input type=bogus>", nullptr, "text"},
        {"<input type=email>", StructConstant(KSStr("tel")), "tel"},
        {"<input>", StructConstant(KSStr("search")), "search"},
        {"<input type=email>", StructPath("kind"), "text"},
    };
    // kind holds email for the last row, whose type is bound to it by path; the expected output
    // for that row is still text.
    controller->vars->setObjectForKey(KSStr("x"), "v");
    controller->vars->setObjectForKey(KSStr("email"), "kind");
    context->setElementID(KSStr("Main.0").get());
    for (const auto& c : cases) {
        // A type binding is added only where the row declares one. A constant there overrides the
        // tag's own type.
        KSRef<KSDictionary> bindings = c.type ? StructAssoc({{"value", StructPath("v")}, {"type", c.type}})
                                              : StructAssoc({{"value", StructPath("v")}});
        std::string html = generate(make("PVTextField", bindings, StructPlaceholder(c.tag).get()).get());
        // A space after the type keeps date from matching datetime-local.
        EXPECT_NE(html.find(std::string(" TYPE=") + c.written + " "), std::string::npos) << c.tag << ": " << html;
        // A second search from just past the first TYPE= must fail, so the tag carries exactly one
        // type attribute.
        EXPECT_EQ(html.find("TYPE=", html.find("TYPE=") + 1), std::string::npos) << c.tag << ": " << html;
    }
}

}  // namespace
