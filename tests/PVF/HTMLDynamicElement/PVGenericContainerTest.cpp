/*
 * Tests the generic tags. PVGenericContainer writes the tag named by its constant elementName
 * around its body, and PVGenericElement writes the start tag only and keeps no body. elementName
 * is never written as an attribute, while the other bindings are. A body that is a tag of the same
 * name is taken over together with its own attributes. Creation needs elementName to be a constant
 * that yields a value, and needs an HTML template.
 */
#include "PVF/HTMLDynamicElement/PVGenericContainer.h"

#include "StructuralTestSupport.h"

namespace {

using GenericTagTest = StructuralTest;

TEST_F(GenericTagTest, RendersTheNamedTag) {
    // b feeds the extra 'border' binding, so every case expects BORDER=2.
    controller->vars->setObjectForKey(KSNumber::numberWithInt(2), "b");
    struct Case {
        const char* name;
        const char* type;
        const char* tag;
        const char* body;
        const char* html;
    } cases[] = {
        // a registered container class, one more binding, the body inside
        {"table", "PVGenericContainer", "table", "<tr><td>x</td></tr>", "<table  BORDER=2><tr><td>x</td></tr></table>"},
        // a registered element class: start tag only, the body is dropped
        {"br", "PVGenericElement", "br", "ignored", "<br  BORDER=2>"},
        // no static class for the name: the generic static classes
        {"unknown container", "PVGenericContainer", "blink", "on", "<blink  BORDER=2>on</blink>"},
        {"unknown element", "PVGenericElement", "spacer", "on", "<spacer  BORDER=2>"},
        // a tag of the same name in the body is adopted with its attributes
        {"adopted", "PVGenericContainer", "td", "<td align=left>cell</td>", "<td  ALIGN=left BORDER=2>cell</td>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSRef<PVDynamicElement> e =
            make(c.type, StructAssoc({{"elementName", StructConstant(KSStr(c.tag))}, {"border", StructPath("b")}}),
                 StructPlaceholder(c.body).get());
        ASSERT_TRUE(e);
        // The tag name comes from the constant, even when a registered class exists for it.
        EXPECT_EQ(static_cast<PVHTMLDynamicElement*>(e.get())->elementName()->UTF8String(), c.tag);
        // "elementName" is no attribute of the tag
        EXPECT_EQ(static_cast<PVHTMLDynamicElement*>(e.get())->associations()->objectForKey("elementName"), nullptr);
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        EXPECT_EQ(StructContent(response.get()), c.html);
    }
}

TEST_F(GenericTagTest, ContainerWalksItsChildrenAndTheElementKeepsNone) {
    KSRef<PVDynamicElement> container =
        make("PVGenericContainer", StructAssoc({{"elementName", StructConstant(KSStr("div"))}}), recorders({"Main.0"}).get());
    KSRef<KSObject> result;
    // The container walks its child under its own ID unchanged, passes the child's result on, and
    // wraps the output in the div.
    std::vector<std::string> seen = runPhases(container.get(), &result, "Main.0");
    EXPECT_EQ(seen, (std::vector<std::string>{"p Main.0", "i Main.0", "g Main.0"}));
    EXPECT_EQ(StructText(result.get()), "result Main.0");
    EXPECT_EQ(StructContent(response.get()), "<div>[Main.0]</div>");

    KSRef<PVDynamicElement> element =
        make("PVGenericElement", StructAssoc({{"elementName", StructConstant(KSStr("hr"))}}), recorders({"Main.0"}).get());
    // PVGenericElement keeps no content elements, so no phase reaches the recorder and it gives no
    // result.
    EXPECT_EQ(static_cast<PVHTMLDynamicElement*>(element.get())->contentElements(), nullptr);
    response = htmlResponse();
    EXPECT_TRUE(runPhases(element.get(), &result, "Main.0").empty());
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(StructContent(response.get()), "<hr>");
}

TEST_F(GenericTagTest, ElementNameMustBeAConstantThatYieldsAValue) {
    for (const char* type : {"PVGenericContainer", "PVGenericElement"}) {
        SCOPED_TRACE(type);
        const std::string prefix = std::string("KSInvalidArgumentException: ") + type + ": ";
        KSRef<PVHTMLElement> body = StructPlaceholder("x");
        EXPECT_EQ(StructReasonOf([&] { make(type, KSDictionary::dictionary(), body.get()); }),
                  prefix + "elementName attribute must be present and it must be a constant.");
        // A key path for elementName is refused with the same reason as a missing binding; only a
        // constant is accepted.
        EXPECT_EQ(StructReasonOf([&] { make(type, StructAssoc({{"elementName", StructPath("tag")}}), body.get()); }),
                  prefix + "elementName attribute must be present and it must be a constant.");
        // A constant that yields null passes the first check but then fails evaluation, with a
        // reason of its own.
        EXPECT_EQ(StructReasonOf([&] { make(type, StructAssoc({{"elementName", StructConstant(nullptr)}}), body.get()); }),
                  prefix + "Cannot evaulate elementName.");
        // a template that is no HTML element fails in the base, with the base's prefix only
        auto notHTML = KSMake<PVElement>();
        EXPECT_EQ(StructReasonOf([&] {
                      make(type, StructAssoc({{"elementName", StructConstant(KSStr("p"))}}), notHTML.get());
                  }),
                  "KSInvalidArgumentException: PVHTMLDynamicElement: Non-html template in initialization.");
    }
}

}  // namespace
