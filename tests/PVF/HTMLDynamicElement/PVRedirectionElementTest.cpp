/*
 * Checks two result elements that answer a request by setting up the response themselves instead
 * of rendering a body. For a redirection, the tests cover how the location is completed against
 * the context's component base URL, how the permanent flag picks the status, how the URL is
 * HTML-escaped in the body, how URLs holding a line break or NUL are refused, and creation by
 * message. For the no-content element, they check that it sets 204 and writes nothing. Each test
 * builds its own element and drives it through the fixture's context.
 */
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"

#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "StructuralTestSupport.h"

namespace {

using ResultElementTest = StructuralTest;

// Gives "(none)" for an absent header, so an expectation can tell a missing header apart from an
// empty one.
std::string header(PVResponse* r, const char* name) {
    KSString* v = r->headerForKey(name);
    return v ? v->UTF8String() : "(none)";
}

TEST_F(ResultElementTest, RedirectionCompletesTheLocationAndNamesTheURLTwice) {
    // Only relative URLs are completed: "other/page.html" becomes
    // "/Plover/Shop/Main.pv/other/page.html", while a complete URL or one starting with "/" is
    // written unchanged.
    context->setComponentBaseURL(KSStr("/Plover/Shop/Main.pv/").get());
    struct Case {
        const char* name;
        const char* url;
        bool permanent;
        int status;
        const char* location;
        const char* body;
    } cases[] = {
        {"relative", "other/page.html", false, 302, "/Plover/Shop/Main.pv/other/page.html",
         "This URL has been moved temporarily to <a HREF=\"other/page.html\">other/page.html</a>"},
        {"relative permanent", "x.html", true, 301, "/Plover/Shop/Main.pv/x.html",
         "This URL has been moved to <a HREF=\"x.html\">x.html</a>"},
        {"complete", "http://example.com/a", false, 302, "http://example.com/a",
         "This URL has been moved temporarily to <a HREF=\"http://example.com/a\">http://example.com/a</a>"},
        {"absolute path", "/docs/", false, 302, "/docs/",
         "This URL has been moved temporarily to <a HREF=\"/docs/\">/docs/</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSRef<PVRedirectionElement> e = PVRedirectionElement::redirectionWithURLPermanent(KSStr(c.url).get(), c.permanent);
        EXPECT_EQ(e->url()->UTF8String(), c.url);
        EXPECT_EQ(e->permanent(), c.permanent);
        auto r = PVResponse::response();
        // A header set beforehand must survive generation, showing that the element adds its
        // headers without clearing those already on the response.
        r->setHeaderForKey(KSStr("1").get(), "x-kept");
        e->generateResponseInContext(r.get(), context.get());
        // The permanent flag picks the status, 301 when set and 302 otherwise, and the body drops
        // the word "temporarily" for 301.
        EXPECT_EQ(r->status(), c.status);
        EXPECT_EQ(header(r.get(), "location"), c.location);
        EXPECT_EQ(header(r.get(), "content-type"), "text/html");
        EXPECT_EQ(header(r.get(), "x-kept"), "1");
        // The body names the URL as given, not the completed location, both in the HREF and as the
        // link text.
        EXPECT_EQ(StructContent(r.get()), c.body);
    }
}

TEST_F(ResultElementTest, RedirectionWritesItsURLEscapedAndRefusesLineBreaks) {
    using namespace std::string_literals;
    auto e = PVRedirectionElement::redirectionWithURLPermanent(KSStr("http://example.com/?a=<b>&c=\"d\"").get(), false);
    auto r = PVResponse::response();
    e->generateResponseInContext(r.get(), context.get());
    EXPECT_EQ(r->status(), 302);
    // Escaping turns <, >, & and " into entities in both places the URL appears, so the query text
    // stays inside the attribute and the link text.
    EXPECT_EQ(StructContent(r.get()),
              "This URL has been moved temporarily to <a HREF=\"http://example.com/?a=&lt;b&gt;&amp;c=&quot;d&quot;\">"
              "http://example.com/?a=&lt;b&gt;&amp;c=&quot;d&quot;</a>");

    context->setComponentBaseURL(KSStr("/Plover/Shop/Main.pv/").get());
    // Each URL holds a CR, LF or NUL, and the "s" suffix keeps the embedded NUL inside the
    // std::string. The base URL is set so that the relative ones would otherwise be completed,
    // which shows that refusal does not depend on completion.
    for (const std::string& url : {"http://example.com/\r\nSet-Cookie: a=b"s, "/x\ny"s, "x\ry"s, "x\0y"s}) {
        SCOPED_TRACE(url);
        auto refused = PVResponse::response();
        auto element = PVRedirectionElement::redirectionWithURLPermanent(KSString::stringWith8Bit(url).get(), true);
        // The element throws before touching the response, so no location, the default 200 status
        // and empty content remain.
        EXPECT_THROW(element->generateResponseInContext(refused.get(), context.get()), KSException);
        EXPECT_EQ(header(refused.get(), "location"), "(none)");
        EXPECT_EQ(refused->status(), 200);
        EXPECT_EQ(StructContent(refused.get()), "");
    }
}

TEST_F(ResultElementTest, RedirectionKeepsItsOwnCopyAndDoesNothingElse) {
    auto url = KSMutableString::string();
    url->appendString(KSStr("a.html").get());
    KSRef<PVRedirectionElement> e = PVRedirectionElement::redirectionWithURLPermanent(url.get(), false);
    // Changing the caller's string after creation must not reach the element, which holds its own
    // copy.
    url->appendString(KSStr("#changed").get());
    EXPECT_EQ(e->url()->UTF8String(), "a.html");
    KSRef<PVRequest> request = requestFor("Main");
    e->prepareForRequestInContext(request.get(), context.get());
    // Prepare has no visible effect and invoke returns no result, so a redirection never answers
    // an action itself.
    EXPECT_EQ(e->invokeActionForRequestInContext(request.get(), context.get()), nullptr);
    // no component base URL: the URL stays as it is
    auto r = PVResponse::response();
    e->generateResponseInContext(r.get(), context.get());
    EXPECT_EQ(header(r.get(), "location"), "a.html");
    // reachable by message, as scripts and image maps make it
    KSRef<KSObject> viaMessage = PVRedirectionElement::staticClass()->perform(
        KSSelectorFromString("redirectionWithURL:permanent:"), KSStr("b.html").get(), KSNumber::numberWithBool(true).get());
    // The permanent argument arrives as a KSNumber holding true and must still be read as the
    // flag.
    auto* made = ks_cast<PVRedirectionElement>(viaMessage.get());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->url()->UTF8String(), "b.html");
    EXPECT_TRUE(made->permanent());
}

TEST_F(ResultElementTest, NoContentAnswers204AndNothingElse) {
    KSRef<PVNoContentElement> e = PVNoContentElement::element();
    KSRef<PVRequest> request = requestFor("Main");
    e->prepareForRequestInContext(request.get(), context.get());
    EXPECT_EQ(e->invokeActionForRequestInContext(request.get(), context.get()), nullptr);
    // Generation changes only the status to 204, and the body stays empty.
    e->generateResponseInContext(response.get(), context.get());
    EXPECT_EQ(response->status(), 204);
    EXPECT_EQ(StructContent(response.get()), "");
    EXPECT_EQ(header(response.get(), "content-type"), "text/html");  // headers untouched
    // Creation through the "element" selector must yield an instance of the same class.
    EXPECT_TRUE(ks_cast<PVNoContentElement>(
        PVNoContentElement::staticClass()->perform(KSSelectorFromString("element")).get()));
}

}  // namespace
