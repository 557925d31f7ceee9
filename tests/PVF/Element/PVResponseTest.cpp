/*
 * Tests PVResponse: the defaults of a new response, how appended text becomes content bytes under
 * the response's content type and encoding, copying setters, and the header checks. Only
 * appendContentString needs a content-type, and it escapes &, < and > only for an exact
 * "text/html". A character the encoding cannot hold is left out unless character references are
 * turned on, in which case it is written as "&#N;". Several values added under one header name go
 * out as separate lines, and unsafeHeaderName checks each for CR, LF or NUL.
 */
#include "PVF/Element/PVResponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns the content's raw bytes, so encoded output is compared byte for byte.
std::string bytes(const PVResponse* r) { return r->content()->str(); }

// Leaves headers absent when type is null.
KSRef<PVResponse> withType(const char* type) {
    KSRef<PVResponse> r = PVResponse::response();
    if (type) r->setHeaderForKey(KSStr(type).get(), "content-type");
    return r;
}

TEST(PVResponse, NewResponse) {
    KSRef<PVResponse> r = PVResponse::response();
    EXPECT_EQ(r->status(), 200);
    // A new response has no headers dictionary at all, not an empty one.
    EXPECT_FALSE(r->headers());
    EXPECT_EQ(r->content()->length(), 0u);
    EXPECT_EQ(r->userInfo()->count(), 0u);
    EXPECT_EQ(r->encoding(), 5);
}

// Only the exact lowercase "text/html" escapes; a charset parameter or upper case turns escaping
// off. Quotes are never escaped.
TEST(PVResponse, AppendContentStringEscapesOnlyBareTextHTML) {
    struct {
        const char* type;
        const char* text;
        const char* expected;
    } rows[] = {
        {"text/html", "a < b & c > d", "a &lt; b &amp; c &gt; d"},
        {"text/html", "<<&", "&lt;&lt;&amp;"},
        {"text/html", "plain text", "plain text"},
        {"text/html", "say \"hi\" 'there'", "say \"hi\" 'there'"},
        {"text/html", "", ""},
        {"text/plain", "a < b & c > d", "a < b & c > d"},
        {"text/html; charset=iso-8859-1", "a < b", "a < b"},
        {"TEXT/HTML", "a < b", "a < b"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " | " + row.text);
        KSRef<PVResponse> r = withType(row.type);
        r->appendContentString(KSStr(row.text).get());
        EXPECT_EQ(bytes(r.get()), row.expected);
    }
}

// The HTML, URL and data appends work without a content-type and write their input unchanged; a
// null HTML string appends nothing.
TEST(PVResponse, NoContentTypeRaisesOnlyForStrings) {
    KSRef<PVResponse> r = PVResponse::response();
    try {
        r->appendContentString(KSStr("x").get());
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(e.reason()->UTF8String(), "No content-type header in PVResponse.");
    }
    r->appendContentHTML(KSStr("<b>").get());
    r->appendContentURL(KSStr("/a?b=<").get());
    r->appendContentData(KSData::dataWithBytes(std::string_view("&")).get());
    r->appendContentHTML(static_cast<const KSString*>(nullptr));
    EXPECT_EQ(bytes(r.get()), "<b>/a?b=<&");
}

TEST(PVResponse, TextBecomesBytesInTheResponseEncoding) {
    KSRef<PVResponse> r = withType("text/html");
    r->appendContentHTML(u"caf\u00e9");
    // U+00E9 becomes the single byte 0xE9.
    EXPECT_EQ(bytes(r.get()), "caf\xe9");
    // Not representable in ISO 8859-1: nothing is appended.
    r->appendContentHTML(u"\u20ac");
    EXPECT_EQ(bytes(r.get()), "caf\xe9");
    // Empties the content, so the next comparison sees only the new bytes.
    r->setContent(nullptr);
    r->setEncoding(KSUTF8StringEncoding);
    r->appendContentString(u"\u00e9<");
    EXPECT_EQ(bytes(r.get()), "\xc3\xa9&lt;");
}

// A response that writes character references keeps every character: what its encoding holds
// as bytes, the rest as "&#N;" with N the code point.
TEST(PVResponse, CharactersBeyondTheEncodingBecomeReferencesWhenAsked) {
    const struct {
        KSStringEncoding encoding;
        std::u16string text;
        std::string html;     // appendContentHTML:
        std::string escaped;  // appendContentString:
    } cases[] = {
        {KSISOLatin1StringEncoding, u"caf\u00e9", "caf\xe9", "caf\xe9"},
        {KSISOLatin1StringEncoding, u"a\u2014<b>\u2603", "a&#8212;<b>&#9731;", "a&#8212;&lt;b&gt;&#9731;"},
        {KSISOLatin1StringEncoding, u"\U0001F600&", "&#128512;&", "&#128512;&amp;"},
        {KSISOLatin1StringEncoding, u"\u0100\u00ff", "&#256;\xff", "&#256;\xff"},
        {KSASCIIStringEncoding, u"\u00e9e", "&#233;e", "&#233;e"},
        {KSUTF8StringEncoding, u"\u2014\U0001F600", "\xe2\x80\x94\xf0\x9f\x98\x80", "\xe2\x80\x94\xf0\x9f\x98\x80"},
    };
    // With ASCII, U+00E9 becomes "&#233;". The emoji is written as one reference to code point
    // 128512, not one per UTF-16 unit. appendContentString escapes the input's "&" but not the "&"
    // of a reference it writes. UTF-8 holds every character, so it needs no references.
    for (const auto& c : cases) {
        KSRef<PVResponse> r = withType("text/html");
        r->setEncoding(c.encoding);
        r->setWritesCharacterReferences(true);
        r->appendContentHTML(c.text);
        EXPECT_EQ(bytes(r.get()), c.html) << c.html;
        r->setContent(nullptr);
        r->appendContentString(c.text);
        EXPECT_EQ(bytes(r.get()), c.escaped) << c.escaped;
    }
}

// setContent(nullptr) leaves an empty, still appendable content. setHeaders copies its argument,
// so later edits to the caller's dictionary don't reach the response. setUserInfo(nullptr) leaves
// an empty user info.
TEST(PVResponse, SettersCopyAndAcceptNone) {
    KSRef<PVResponse> r = PVResponse::response();
    r->setContent(KSData::dataWithBytes(std::string_view("abc")).get());
    r->appendContentBytes("d");
    EXPECT_EQ(bytes(r.get()), "abcd");
    r->setContent(nullptr);
    EXPECT_EQ(r->content()->length(), 0u);
    r->appendContentBytes("x");
    EXPECT_EQ(bytes(r.get()), "x");

    KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
    headers->setObjectForKey(KSStr("text/plain"), "content-type");
    r->setHeaders(headers.get());
    headers->setObjectForKey(KSStr("text/html"), "content-type");
    EXPECT_EQ(r->headerForKey("content-type")->UTF8String(), "text/plain");
    r->setHeaders(nullptr);
    EXPECT_FALSE(r->headers());

    r->setUserInfo(nullptr);
    EXPECT_EQ(r->userInfo()->count(), 0u);
    r->setStatus(302);
    EXPECT_EQ(r->status(), 302);
}

TEST(PVResponse, EscapeHelper) {
    std::u16string out;
    // Appends to out rather than replacing it; quotes pass through unchanged.
    PVResponse::appendHTMLEscaped(out, u"<a href=\"x\">&</a>");
    EXPECT_EQ(out, u"&lt;a href=\"x\"&gt;&amp;&lt;/a&gt;");
}

}  // namespace

namespace {

TEST(PVResponse, UnsafeHeaderNameFindsLineBreaksAndNulInNamesAndValues) {
    using namespace std::string_literals;
    // An unsafe value reports its header's name. printableHeaderName shows CR, LF and NUL as \r,
    // \n and \0.
    struct {
        const char* what;
        std::string name;
        std::string value;
        const char* unsafe;  // the name unsafeHeaderName answers, printable; none: all safe
    } rows[] = {
        {"plain", "x-note", "a: b; c=d", nullptr},
        {"CR in value", "x-note", "a\rb", "x-note"},
        {"LF in value", "set-cookie", "id=1\nx: y", "set-cookie"},
        {"NUL in value", "x-note", "a\0b"s, "x-note"},
        {"CR LF in name", "x-a\r\nb", "1", "x-a\\r\\nb"},
        {"NUL in name", "x\0y"s, "1", "x\\0y"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KSRef<PVResponse> r = withType("text/html");
        // withType set a content-type, so headers() is non-null here; the mutable copy lets the
        // test add a row and set it back.
        KSRef<KSMutableDictionary> headers = r->headers()->mutableCopy();
        // The values and names come from std::string, so stringWith8Bit keeps embedded NUL bytes
        // that a C string would cut off.
        headers->setObjectForKey(KSString::stringWith8Bit(row.value), KSString::stringWith8Bit(row.name).get());
        r->setHeaders(headers.get());
        KSRef<KSString> unsafe = r->unsafeHeaderName();
        EXPECT_EQ(unsafe ? PVResponse::printableHeaderName(unsafe.get()) : std::string("(none)"),
                  row.unsafe ? row.unsafe : "(none)");
    }
    // A value that is no string is judged by its description.
    KSRef<PVResponse> r = PVResponse::response();
    r->setHeaders(KSDictionary::dictionaryWithPairs({{KSStr("x-number"), KSNumber::numberWithInt(3)}}).get());
    EXPECT_FALSE(r->unsafeHeaderName());
    // A response with no headers reports nothing unsafe.
    EXPECT_FALSE(PVResponse::response()->unsafeHeaderName());
}

}  // namespace

namespace {

// Each added value is kept, and forEachHeaderLine calls back once per value, repeating the name,
// in the order added.
TEST(PVResponse, AddedHeadersOfOneNameGoOutAsLinesOfTheirOwn) {
    struct {
        const char* what;
        std::vector<const char*> added;
        const char* lines;
    } rows[] = {
        {"one", {"a=1"}, "set-cookie: a=1;"},
        {"two", {"a=1", "b=2"}, "set-cookie: a=1;set-cookie: b=2;"},
        {"three", {"a=1", "b=2", "c=3"}, "set-cookie: a=1;set-cookie: b=2;set-cookie: c=3;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KSRef<PVResponse> r = PVResponse::response();
        for (const char* value : row.added) r->addHeaderForKey(KSStr(value).get(), "set-cookie");
        std::string lines;
        PVResponse::forEachHeaderLine(r->headers().get(), [&](const KSString* name, const KSString* value) {
            lines += name->UTF8String() + ": " + value->UTF8String() + ";";
        });
        EXPECT_EQ(lines, row.lines);
    }
    // Each line is judged on its own.
    KSRef<PVResponse> r = PVResponse::response();
    r->addHeaderForKey(KSStr("a=1").get(), "set-cookie");
    EXPECT_FALSE(r->unsafeHeaderName());
    // The second value carries CR LF, so the name is reported even though the first value was
    // fine.
    r->addHeaderForKey(KSStr("b=2\r\nx: y").get(), "set-cookie");
    ASSERT_TRUE(r->unsafeHeaderName());
    EXPECT_EQ(r->unsafeHeaderName()->UTF8String(), "set-cookie");
}

}  // namespace
