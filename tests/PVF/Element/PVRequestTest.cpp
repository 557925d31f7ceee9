/*
 * Tests PVRequest's static parsers and request construction against tables of inputs and expected
 * results. The URL parser fills eight out-pieces, or raises KSInvalidArgumentException with a
 * reason that names the piece that failed and quotes the URL. The writer table and a
 * write-then-parse round trip check the reverse direction. Method lines are split into method, URL
 * and version. makeRequest builds whole requests so that accessors, form-value decoding across
 * content types and encodings, and dispatch by selector name can be checked on live objects.
 */
#include "PVF/Element/PVRequest.h"

#include <gtest/gtest.h>

namespace {

// Maps a null C string to a null reference, so table rows can mark an absent piece with N.
KSRef<KSString> S(const char* s) { return s ? KSStr(s) : nullptr; }
// Prints an absent string as "(none)", so an expected null and a parsed null compare equal as
// text; a present but empty piece prints as "" and stays distinct, as the "empty sender" row
// needs.
std::string U(const KSRef<KSString>& s) { return s ? s->UTF8String() : "(none)"; }

// One row: a URL and its pieces, or the message the host wrapper raises.
struct URLCase {
    // Fields after url hold the expected pieces in the parser's out-argument order; a null field
    // means that piece must come back absent.
    const char* name;
    const char* url;
    const char* prefix;
    const char* version;
    const char* app;
    const char* number;
    const char* host;
    const char* page;
    const char* state;
    const char* sender;
    const char* error;  // reason of the KSInvalidArgumentException, or null
};

// Short alias for nullptr that keeps the table rows compact.
const char* const N = nullptr;

// The "every piece" row shows the full layout: a prefix ending in the marker, then "-version",
// "/name", ":number", "@host", "/page.pv", ":state" and "$sender". A final slash is dropped when
// nothing follows it, but it stays in the name ("Shop/") when a sender follows. Each error row
// gives the exact reason: fixed text, a newline, then the URL in quotes.
const URLCase urlCases[] = {
    {"plain", "/cgi-bin/Plover/Shop", "/cgi-bin/Plover", N, "Shop", N, N, N, N, N, N},
    {"nested name and page", "/cgi-bin/Plover/Examples/Hello/Main.pv", "/cgi-bin/Plover", N, "Examples/Hello", N, N,
     "Main", N, N, N},
    {"instance number given back from state", "/cgi-bin/Plover/Shop:3", "/cgi-bin/Plover", N, "Shop", "3", N, N, N, N,
     N},
    {"trailing slash dropped", "/cgi-bin/Plover/Shop/", "/cgi-bin/Plover", N, "Shop", N, N, N, N, N, N},
    {"trailing slash kept before sender", "/cgi-bin/Plover/Shop/$1", "/cgi-bin/Plover", N, "Shop/", N, N, N, N, "1",
     N},
    {"every piece", "/cgi-bin/Plover-2/Shop:1@server7/Main.pv:3.17.4$Main.0.5", "/cgi-bin/Plover", "2", "Shop", "1",
     "server7", "Main", "3.17.4", "Main.0.5", N},
    {"empty sender", "/cgi-bin/Plover/Shop/Main.pv$", "/cgi-bin/Plover", N, "Shop", N, N, "Main", N, "", N},
    {"empty state", "/cgi-bin/Plover/Shop/Main.pv:", "/cgi-bin/Plover", N, "Shop", N, N, "Main", "", N, N},
    {"exe marker", "/cgi-bin/Plover.exe/Shop", "/cgi-bin/Plover.exe", N, "Shop", N, N, N, N, N, N},
    {"two dots in state", "/cgi-bin/Plover/Shop/Main.pv:1.2.3", "/cgi-bin/Plover", N, "Shop", N, N, "Main", "1.2.3", N,
     N},
    {"no URL", N, N, N, N, N, N, N, N, N, "Nil URL for PVRequest instance initialization."},
    {"no marker", "/cgi-bin/Shop", N, N, N, N, N, N, N, N,
     "Invalid prefix in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Shop'"},
    {"marker after slash", "//Plover/Shop", N, N, N, N, N, N, N, N,
     "Invalid prefix in URL for PVRequest instance initialization.\nURL = '//Plover/Shop'"},
    {"empty version", "/cgi-bin/Plover-/Shop", N, N, N, N, N, N, N, N,
     "Invalid Plover version in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover-/Shop'"},
    {"colon after marker", "/cgi-bin/Plover:x/Shop", N, N, N, N, N, N, N, N,
     "Invalid Plover version in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover:x/Shop'"},
    {"nothing after marker", "/cgi-bin/Plover", N, N, N, N, N, N, N, N,
     "Invalid Plover version in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover'"},
    {"empty name", "/cgi-bin/Plover/", N, N, N, N, N, N, N, N,
     "Invalid application name in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover/'"},
    {"at sign in name", "/cgi-bin/Plover/Sh@p:1/Main.pv", N, N, N, N, N, N, N, N,
     "Invalid application name in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover/Sh@p:1/Main.pv'"},
    {"empty host", "/cgi-bin/Plover/Shop@/Main.pv", N, N, N, N, N, N, N, N,
     "Invalid application host name in URL for PVRequest instance initialization.\nURL = "
     "'/cgi-bin/Plover/Shop@/Main.pv'"},
    {"bad instance number", "/cgi-bin/Plover/Shop:1x@h/Main.pv", N, N, N, N, N, N, N, N,
     "Invalid application instance number in URL for PVRequest instance initialization.\nURL = "
     "'/cgi-bin/Plover/Shop:1x@h/Main.pv'"},
    {"three dots in state", "/cgi-bin/Plover/Shop/Main.pv:1.2.3.4", N, N, N, N, N, N, N, N,
     "Invalid state ID in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover/Shop/Main.pv:1.2.3.4'"},
    {"no digit after last dot", "/cgi-bin/Plover/Shop/Main.pv:12.", N, N, N, N, N, N, N, N,
     "Invalid state ID in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Plover/Shop/Main.pv:12.'"},
};

// For error rows the call must throw, and reaching ADD_FAILURE means it returned normally; the
// out-pieces are not checked after a throw.
TEST(PVRequestURL, ParseTable) {
    for (const URLCase& c : urlCases) {
        // All rows share one test, so the trace labels each failure with its row name.
        SCOPED_TRACE(c.name);
        KSRef<KSString> p, v, a, n, h, pg, st, se;
        if (c.error) {
            try {
                PVRequest::parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
                    S(c.url).get(), &p, &v, &a, &n, &h, &pg, &st, &se);
                ADD_FAILURE() << "no exception";
            } catch (const KSException& e) {
                EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
                EXPECT_EQ(U(e.reason()), c.error);
            }
            // Skips the unguarded parse below, which would otherwise throw again for an error row
            // and abort the whole loop.
            continue;
        }
        PVRequest::parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
            S(c.url).get(), &p, &v, &a, &n, &h, &pg, &st, &se);
        // Maps null to "(none)" the same way U does, so absent pieces match.
        auto expect = [](const char* e) { return e ? std::string(e) : std::string("(none)"); };
        EXPECT_EQ(U(p), expect(c.prefix));
        EXPECT_EQ(U(v), expect(c.version));
        EXPECT_EQ(U(a), expect(c.app));
        EXPECT_EQ(U(n), expect(c.number));
        EXPECT_EQ(U(h), expect(c.host));
        EXPECT_EQ(U(pg), expect(c.page));
        EXPECT_EQ(U(st), expect(c.state));
        EXPECT_EQ(U(se), expect(c.sender));
    }
}

// Each C string passes through S, so a null argument reaches the writer as an absent piece.
KSRef<KSString> writeURL(const char* prefix, const char* version, const char* app, const char* number,
                         const char* host, const char* page, const char* state, const char* sender) {
    return PVRequest::urlWithPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
        S(prefix).get(), S(version).get(), S(app).get(), S(number).get(), S(host).get(), S(page).get(), S(state).get(),
        S(sender).get());
}

// Absent pieces are left out together with their separators. Row 2 expects the state "1.2" not to
// be written when no page is given. Row 3 expects an absent prefix to leave just "/Shop". An empty
// sender still writes a bare "$". A sender with a host but no page follows the host directly
// ("@h$x").
TEST(PVRequestURL, WriterTable) {
    struct {
        const char* pieces[8];
        const char* url;
    } rows[] = {
        {{"/cgi-bin/Plover", "2", "Shop", "1", "server7", "Main", "3.17.4", "Main.0.5"},
         "/cgi-bin/Plover-2/Shop:1@server7/Main.pv:3.17.4$Main.0.5"},
        {{"/cgi-bin/Plover", N, "Shop", N, N, N, "1.2", N}, "/cgi-bin/Plover/Shop"},
        {{N, N, "Shop", N, N, N, N, N}, "/Shop"},
        {{"/p/Plover", N, "Shop", N, N, "Main", N, ""}, "/p/Plover/Shop/Main.pv$"},
        {{"/p/Plover", N, "Shop", N, "h", N, N, "x"}, "/p/Plover/Shop@h$x"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.url);
        // Pieces are in the writer's argument order: prefix, version, app, number, host, page,
        // state, sender.
        auto* q = r.pieces;
        EXPECT_EQ(U(writeURL(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7])), r.url);
    }
}

// Every row gives a page whenever it gives a state, since the writer drops a state without a page.
// Row 2 expects an empty state and an empty sender to come back as "", not as absent. Row 4 shows
// a host containing a dot surviving the round trip.
TEST(PVRequestURL, WriteThenParseGivesThePiecesBack) {
    const char* rows[][8] = {
        {"/cgi-bin/Plover", "2", "Shop", "1", "server7", "Main", "3.17.4", "Main.0.5"},
        {"/cgi-bin/Plover.exe", N, "Examples/Hello", N, N, "Main", "", ""},
        {"/x/Plover", "beta", "A", "12", N, N, N, "Main.1"},
        {"/Plover", N, "Shop", N, "h.example", "Page", "7", N},
    };
    for (auto& q : rows) {
        KSRef<KSString> url = writeURL(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7]);
        SCOPED_TRACE(U(url));
        KSRef<KSString> got[8];
        PVRequest::parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
            url.get(), &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6], &got[7]);
        // The streamed index names which of the eight pieces differs.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(U(got[i]), q[i] ? q[i] : "(none)") << "piece " << i;
    }
}

// A valid line is a method, one space, the URL, one space, then a non-empty version that may
// itself hold spaces. A double space, a leading space, a trailing CR, an empty version or a
// missing version is malformed.
TEST(PVRequestMethodLine, Table) {
    struct {
        const char* line;
        const char* method;
        const char* url;
        const char* version;  // null: malformed
    } rows[] = {
        {"GET /x HTTP/1.0", "GET", "/x", "HTTP/1.0"},
        {"POST /cgi-bin/Plover/Shop HTTP/1.1", "POST", "/cgi-bin/Plover/Shop", "HTTP/1.1"},
        {"GET /x HTTP/1.0 with spaces", "GET", "/x", "HTTP/1.0 with spaces"},
        {"GET  /x HTTP/1.0", N, N, N},
        {"GET /x ", N, N, N},
        {"GET /x", N, N, N},
        {" GET /x HTTP/1.0", N, N, N},
        {"GET /x HTTP/1.0\r", N, N, N},
        {"", N, N, N},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.line);
        KSRef<KSString> m, u, v;
        if (!r.version) {
            try {
                PVRequest::parseMethodLineForMethodUrlVersion(S(r.line).get(), &m, &u, &v);
                ADD_FAILURE() << "no exception";
            } catch (const KSException& e) {
                EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
                // The reason is fixed text followed by the raw line, so the expected text is built
                // per row.
                EXPECT_EQ(U(e.reason()), std::string("Cannot initialize PVRequest with malformed HTTP MethodLine: ") + r.line);
            }
            continue;
        }
        PVRequest::parseMethodLineForMethodUrlVersion(S(r.line).get(), &m, &u, &v);
        EXPECT_EQ(U(m), r.method);
        EXPECT_EQ(U(u), r.url);
        EXPECT_EQ(U(v), r.version);
    }
}

TEST(PVRequestMethodLine, MissingLine) {
    try {
        // Passes null out-pointers, so it relies on a null line being rejected before any output
        // is written.
        PVRequest::parseMethodLineForMethodUrlVersion(nullptr, nullptr, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_EQ(U(e.reason()), "Missing methodLine for PVRequest instance initialization.");
    }
}

// Always gives a headers dictionary, holding content-type only when one is passed. A null content
// means no body, unlike "" which gives an empty body. The document root is fixed to "/var/www" and
// user info is null.
KSRef<PVRequest> makeRequest(const char* line, const char* content = nullptr, const char* contentType = nullptr) {
    KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
    if (contentType) headers->setObjectForKey(KSStr(contentType), "content-type");
    KSRef<KSData> data = content ? KSData::dataWithBytes(std::string_view(content)) : nullptr;
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(KSStr(line).get(), headers.get(), data.get(),
                                                                             KSStr("/var/www").get(), nullptr);
}

TEST(PVRequest, PiecesAndAccessors) {
    // One URL holding every piece, so each accessor below is checked against a known value.
    KSRef<PVRequest> r = makeRequest("GET /cgi-bin/Plover-2/Shop:3@h/Main.pv:1.2.3$Main.0 HTTP/1.0");
    EXPECT_EQ(U(r->methodLine()), "GET /cgi-bin/Plover-2/Shop:3@h/Main.pv:1.2.3$Main.0 HTTP/1.0");
    EXPECT_EQ(U(r->documentRoot()), "/var/www");
    EXPECT_EQ(r->encoding(), 5);
    EXPECT_EQ(U(r->urlPrefix()), "/cgi-bin/Plover");
    EXPECT_EQ(U(r->urlPloverVersion()), "2");
    EXPECT_EQ(U(r->urlApplicationName()), "Shop");
    EXPECT_EQ(r->urlApplicationNumber(), 3);
    EXPECT_EQ(U(r->urlApplicationHost()), "h");
    EXPECT_EQ(U(r->urlPageName()), "Main");
    EXPECT_EQ(U(r->urlStateID()), "1.2.3");
    EXPECT_EQ(U(r->urlSenderID()), "Main.0");
    EXPECT_EQ(U(r->url()), "/cgi-bin/Plover-2/Shop:3@h/Main.pv:1.2.3$Main.0");
    // User info was passed as null, yet the test expects a dictionary with count 0.
    EXPECT_EQ(r->userInfo()->count(), 0u);
    // An absent instance number reads back as -1.
    EXPECT_EQ(makeRequest("GET /cgi-bin/Plover/Shop HTTP/1.0")->urlApplicationNumber(), -1);
}

TEST(PVRequest, InitialisationRaisesForBadURL) {
    try {
        makeRequest("GET /cgi-bin/Plover/Shop:1x@h/Main.pv HTTP/1.0");
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_EQ(U(e.reason()),
                  "Invalid application instance number in URL for PVRequest instance initialization.\nURL = "
                  "'/cgi-bin/Plover/Shop:1x@h/Main.pv'");
    }
    // A half-initialised request keeps no URL piece.
    KSRef<PVRequest> r = KSMake<PVRequest>();
    // The "empty host" URL must fail during init; the checks after it rely on a fresh KSMake
    // object.
    EXPECT_THROW(r->initWithMethodLineHeadersContentDocumentRootUserInfo(
                     KSStr("GET /cgi-bin/Plover/Shop@/Main.pv HTTP/1.0").get(), nullptr, nullptr, nullptr, nullptr),
                 KSException);
    EXPECT_FALSE(r->urlPrefix());
    EXPECT_FALSE(r->urlApplicationName());
    // A method line with no version makes construction throw.
    EXPECT_THROW(makeRequest("GET /cgi-bin/Plover/Shop"), KSException);
}

// Renders form values as "a=1;b=[1,2]" in the dictionary's order.
std::string render(const KSDictionary* d) {
    if (!d) return "(none)";
    std::string out;
    // Expected strings list pairs in the order forEach gives them.
    d->forEach([&](const KSObject* k, const KSObject* v) {
        if (!out.empty()) out += ";";
        out += static_cast<const KSString*>(k)->UTF8String() + "=";
        // A key seen more than once arrives as a KSArray and prints in brackets; a single value
        // arrives as a string.
        if (auto* list = dynamic_cast<const KSArray*>(v)) {
            out += "[";
            for (size_t i = 0; i < list->count(); ++i)
                out += (i ? "," : "") + static_cast<KSString*>(list->objectAtIndex(i))->UTF8String();
            out += "]";
        } else {
            out += static_cast<const KSString*>(v)->UTF8String();
        }
    });
    return out;
}

// Repeated keys collect into a list in order, and a key without "=" gets an empty value. An empty
// key ("=x") is dropped, and empty segments between "&" are skipped. "+" becomes a space and %XX
// decodes in either letter case, while a cut-off escape stays literal. A raw NUL byte splits pairs
// like "&" does; the length-7 std::string keeps it in the content. "k=1&k=&k" gives three values,
// two of them empty.
TEST(PVRequestFormValues, URLEncodedTable) {
    struct {
        std::string content;
        const char* expected;
    } rows[] = {
        {"a=1&b=2", "a=1;b=2"},
        {"a=1&a=2&a=3", "a=[1,2,3]"},
        {"a", "a="},
        {"a=", "a="},
        {"=x", ""},
        {"&&", ""},
        {"a=1&&b=2", "a=1;b=2"},
        {"name=J%6Fhn+Doe%21", "name=John Doe!"},
        {"a=%2B+", "a=+ "},
        {"a=%4a%4A", "a=JJ"},
        {"a=x%", "a=x%"},
        {"a=x%4", "a=x%4"},
        {"a%20b=1", "a b=1"},
        {"", ""},
        {std::string("a=1\0b=2", 7), "a=1;b=2"},
        {"k=1&k=&k", "k=[1,,]"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.content);
        // Decodes as ISO 8859-1, so every byte maps to one character.
        EXPECT_EQ(render(PVRequest::parseURLEncodedFormContent(r.content, KSISOLatin1StringEncoding).get()), r.expected);
    }
}

// Bytes that are no UTF-8 lose themselves (a malformed sequence one U+FFFD), not their field; a
// NUL never arrives as one.
TEST(PVRequestFormValues, BadBytesAndNULBecomeReplacementCharacters) {
    // Each row is decoded twice, by the static parser and by a request's formValues after
    // setEncoding, and both must give the same text. A cut-off sequence ("%E2%98"), an overlong
    // form ("%C0%AF") and a surrogate ("%ED%A0%80") each become one U+FFFD. Two stray bytes
    // ("%FF%FE") become two.
    struct {
        KSStringEncoding encoding;
        std::string content;
        const char* expected;
    } rows[] = {
        {KSUTF8StringEncoding, "a=Zo%C3%AB+%E2%98%83", "a=Zo\u00eb \u2603"},
        {KSUTF8StringEncoding, "a=caf%E9", "a=caf\ufffd"},
        {KSUTF8StringEncoding, "a=%FF%FEx&b=2", "a=\ufffd\ufffdx;b=2"},
        {KSUTF8StringEncoding, "a=%E2%98", "a=\ufffd"},
        {KSUTF8StringEncoding, "a=%C0%AFz", "a=\ufffdz"},
        {KSUTF8StringEncoding, "a=%ED%A0%80", "a=\ufffd"},
        {KSUTF8StringEncoding, "n%FF=1", "n\ufffd=1"},
        {KSUTF8StringEncoding, "a=x%00y", "a=x\ufffdy"},
        {KSUTF8StringEncoding, "a%00=1", "a\ufffd=1"},
        {KSISOLatin1StringEncoding, "a=x%00y%E9", "a=x\ufffdy\u00e9"},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.content);
        EXPECT_EQ(render(PVRequest::parseURLEncodedFormContent(r.content, r.encoding).get()), r.expected);
        // c_str is enough here because these rows escape NUL as "%00" and hold no raw NUL byte.
        KSRef<PVRequest> request = makeRequest("POST /cgi-bin/Plover/Shop HTTP/1.0", r.content.c_str());
        request->setEncoding(r.encoding);
        EXPECT_EQ(render(request->formValues().get()), r.expected);
    }
}

// unescapeFormBytes rewrites the string in place; a "%" without two following characters stays as
// is.
TEST(PVRequestFormValues, Unescaping) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"%41%62", "Ab"}, {"a+b", "a b"}, {"%2b%2B", "++"}, {"100%", "100%"}, {"%4", "%4"}, {"%zz", "S"}, {"", ""},
    };
    for (auto& r : rows) {
        std::string b = r.in;
        PVRequest::unescapeFormBytes(b);
        EXPECT_EQ(b, r.out) << r.in;
    }
}

// The content-type is matched without regard to case, and parameters after ";" are ignored. No
// content-type, no body or an empty body each give an empty dictionary. A type that is only a
// prefix of the form type, or an unrelated type, gives no dictionary at all.
TEST(PVRequestFormValues, ContentTypes) {
    const char* line = "POST /cgi-bin/Plover/Shop HTTP/1.0";
    EXPECT_EQ(render(makeRequest(line, "a=1")->formValues().get()), "a=1");
    EXPECT_EQ(render(makeRequest(line, "a=1", "Application/X-WWW-Form-URLEncoded; charset=x")->formValues().get()), "a=1");
    EXPECT_EQ(render(makeRequest(line)->formValues().get()), "");
    EXPECT_EQ(render(makeRequest(line, "")->formValues().get()), "");
    EXPECT_EQ(render(makeRequest(line, "a=1", "application/x-www")->formValues().get()), "(none)");

    // text/plain must give no dictionary without writing anything to stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(render(makeRequest(line, "a=1", "text/plain")->formValues().get()), "(none)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // multipart content that fails to parse gives no dictionary but logs one error line with the
    // content-type.
    testing::internal::CaptureStderr();
    EXPECT_EQ(render(makeRequest(line, "x", "multipart/form-data; boundary=z")->formValues().get()), "(none)");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("***Form values parsing error while parsing data of contentType:multipart/form-data; "
                       "boundary=z. Nil value returned.\n"),
              std::string::npos)
        << log;
}

// Setting the encoding the values were already decoded in returns the same dictionary object, so
// the result is cached. Setting a different encoding decodes again into a new dictionary.
TEST(PVRequestFormValues, EncodingChangeDecodesAgain) {
    KSRef<PVRequest> r = makeRequest("POST /cgi-bin/Plover/Shop HTTP/1.0", "a=%C3%A9");
    KSRef<KSDictionary> first = r->formValues();
    // Rendered as UTF-8, so the two decoded characters show as four bytes.
    EXPECT_EQ(render(first.get()), "a=\xC3\x83\xC2\xA9");  // two ISO 8859-1 characters
    r->setEncoding(KSISOLatin1StringEncoding);
    EXPECT_EQ(r->formValues().get(), first.get());
    r->setEncoding(KSUTF8StringEncoding);
    EXPECT_EQ(render(r->formValues().get()), "a=\xC3\xA9");  // one character
    EXPECT_NE(r->formValues().get(), first.get());
}

}  // namespace

namespace {

// A selector taking one argument is named with a trailing colon. perform returns a KSObject that
// ks_cast narrows to the expected type.
TEST(PVRequest, AnswersItsMessagesByName) {
    KSRef<PVRequest> r = makeRequest("POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0", "a=1");
    EXPECT_TRUE(r->respondsToSelector(KSSelectorFromString("formValues")));
    EXPECT_TRUE(r->respondsToSelector(KSSelectorFromString("setEncoding:")));
    KSRef<KSObject> page = r->perform(KSSelectorFromString("urlPageName"));
    EXPECT_EQ(U(ks_cast<KSString>(page)), "Main");
    EXPECT_EQ(render(ks_cast<KSDictionary>(r->perform(KSSelectorFromString("formValues"))).get()), "a=1");
}

}  // namespace
