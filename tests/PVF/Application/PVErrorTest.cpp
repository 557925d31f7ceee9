/*
 * Tests PVError, an element that renders an error text as an HTML page. responseWithString makes a
 * fresh response with status 200 and a text/html content type as its single header.
 * generateResponseInContext writes into an existing response: it replaces the content type and
 * body, and keeps the status and other headers. The text is HTML-escaped inside <strong>, with
 * each non-empty line followed by <br>; a null text gives "Unknown Error" without <strong>.
 */
#include "PVF/Application/PVError.h"

#include <gtest/gtest.h>

#include "PVF/Element/PVResponse.h"

namespace {

// Checks the fixed status and single header of a fresh error response, then returns its body bytes
// for comparison.
std::string page(const char* text) {
    KSRef<PVResponse> r = PVError::responseWithString(text ? KSStr(text).get() : nullptr);
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->headers()->count(), 1u);
    EXPECT_EQ(r->headerForKey("content-type")->UTF8String(), "text/html");
    return r->content()->str();
}

TEST(PVError, PageBytes) {
    // Empty lines, including the leading and trailing ones, vanish. An empty text still gets the
    // <strong> pair, unlike a null text.
    struct {
        const char* text;
        const char* bytes;
    } rows[] = {
        {"Exception occurred while handling request:\nApplication Name = 'Shop'\nException Name = 'E'\nException "
         "Reason = 'R'",
         "<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>Application Name "
         "= 'Shop'<br>Exception Name = 'E'<br>Exception Reason = 'R'<br></strong><hr>"},
        {nullptr, "<h3>Plover Application Error:</h3><hr>Unknown Error<hr>"},
        {"reason <b> & more", "<h3>Plover Application Error:</h3><hr><strong>reason &lt;b&gt; &amp; more<br></strong><hr>"},
        {"\none\n\n\ntwo\n", "<h3>Plover Application Error:</h3><hr><strong>one<br>two<br></strong><hr>"},
        {"", "<h3>Plover Application Error:</h3><hr><strong></strong><hr>"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.text ? r.text : "(none)");
        EXPECT_EQ(page(r.text), r.bytes);
    }
}

// The element is driven through prepare, invoke and generate with null request and context. invoke
// returns false, and only generate writes to the response.
TEST(PVError, GeneratesIntoAnExistingResponse) {
    KSRef<PVResponse> r = PVResponse::response();
    r->setStatus(500);
    r->setHeaderForKey(KSStr("text/plain").get(), "content-type");
    r->setHeaderForKey(KSStr("no-cache").get(), "pragma");
    KSRef<PVError> e = PVError::errorWithString(KSStr("x").get());
    e->prepareForRequestInContext(nullptr, nullptr);
    EXPECT_FALSE(e->invokeActionForRequestInContext(nullptr, nullptr));
    e->generateResponseInContext(r.get(), nullptr);
    EXPECT_EQ(r->status(), 500);
    EXPECT_EQ(r->headers()->count(), 2u);
    EXPECT_EQ(r->headerForKey("content-type")->UTF8String(), "text/html");
    EXPECT_EQ(r->headerForKey("pragma")->UTF8String(), "no-cache");
    EXPECT_EQ(r->content()->str(), "<h3>Plover Application Error:</h3><hr><strong>x<br></strong><hr>");
}

}  // namespace
