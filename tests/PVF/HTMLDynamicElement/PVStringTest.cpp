/*
 * Checks the string element, which writes the value of its "value" binding into the response,
 * escaped for HTML only when the response's content type is HTML. The tests cover markup, numbers,
 * empty and missing values, a plain-text response, that creation keeps no other bindings and no
 * body, and that creation without "value" is refused.
 */
#include "PVF/HTMLDynamicElement/PVString.h"

#include "StructuralTestSupport.h"

namespace {

using StringTest = StructuralTest;

TEST_F(StringTest, WritesTheValueEscapedForHTML) {
    KSRef<PVDynamicElement> e = make("PVString", StructAssoc({{"value", StructPath("text")}}));
    ASSERT_TRUE(ks_cast<PVString>(e));
    // Only <, & and > are escaped, and double quotes pass through. A number is written as its
    // text, 42, and an empty string or a missing value writes nothing.
    struct Case {
        const char* name;
        KSRef<KSObject> value;
        const char* html;
    } cases[] = {
        {"markup", KSStr("a < b & c > d \"q\""), "a &lt; b &amp; c &gt; d \"q\""},
        {"number", KSNumber::numberWithInt(42), "42"},
        {"empty", KSStr(""), ""},
        {"no value", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value)
            controller->vars->setObjectForKey(c.value, "text");
        else
            controller->vars->removeObjectForKey(KSStr("text").get());
        // A fresh HTML response per case keeps each case's output separate.
        response = htmlResponse();
        e->generateResponseInContext(response.get(), context.get());
        EXPECT_EQ(StructContent(response.get()), c.html);
    }
    // another content type: the text as it is
    controller->vars->setObjectForKey(KSStr("a < b"), "text");
    auto plain = PVResponse::response();
    // With text/plain as the content type, the value is written without escaping.
    plain->setHeaderForKey(KSStr("text/plain").get(), "content-type");
    e->generateResponseInContext(plain.get(), context.get());
    EXPECT_EQ(StructContent(plain.get()), "a < b");
}

TEST_F(StringTest, OtherBindingsAndTheTemplateBodyAreIgnored) {
    controller->vars->setObjectForKey(KSStr("T"), "text");
    KSRef<PVDynamicElement> e =
        make("PVString", StructAssoc({{"value", StructPath("text")}, {"class", StructConstant(KSStr("c"))}}),
             StructPlaceholder("<b>body</b>").get());
    auto* string = ks_cast<PVString>(e.get());
    ASSERT_TRUE(string);
    // The element keeps none of the given bindings in its associations: "value" is taken out at
    // creation and "class" is dropped.
    EXPECT_EQ(string->associations()->count(), 0u);
    // The template body is not kept, so only "T" is written.
    EXPECT_EQ(string->contentElements(), nullptr);
    KSRef<PVRequest> request = requestFor("Main");
    string->prepareForRequestInContext(request.get(), context.get());
    EXPECT_EQ(string->invokeActionForRequestInContext(request.get(), context.get()), nullptr);
    string->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(StructContent(response.get()), "T");
    // a constant value
    auto r2 = htmlResponse();
    // A constant value is escaped the same way as a bound one.
    make("PVString", StructAssoc({{"value", StructConstant(KSStr("<c>"))}}))->generateResponseInContext(r2.get(),
                                                                                                    context.get());
    EXPECT_EQ(StructContent(r2.get()), "&lt;c&gt;");
}

TEST_F(StringTest, ValueIsRequired) {
    EXPECT_EQ(StructReasonOf([&] { make("PVString", KSDictionary::dictionary()); }),
              "KSInvalidArgumentException: PVString: no 'value' attribute specified.");
    // The binding must be named "value", and another name such as "string" is refused with the
    // same message.
    EXPECT_EQ(StructReasonOf([&] { make("PVString", StructAssoc({{"string", StructPath("text")}})); }),
              "KSInvalidArgumentException: PVString: no 'value' attribute specified.");
}

}  // namespace
