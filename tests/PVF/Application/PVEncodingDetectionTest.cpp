/*
 * Tests the guess of the character encoding of URL-encoded form data. PVDetectCodeType classifies
 * raw bytes into a numeric code type. PVGuessEncodingOfURLData decodes the %XX escapes, classifies
 * the result and maps the code type to an encoding, using the given fall-back when the bytes leave
 * it undecided. PVApplication offers both, and its willPrepareForRequestInContext hook applies the
 * guess to a request when detection is enabled. In the table, code 7 gives encoding 5, code 5
 * gives 8, code 4 gives 3, and codes 1, 2, 3 and 6 give the fall-back.
 */
#include "PVF/Application/PVEncodingDetection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "PVF/Application/PVApplication.h"
#include "PVF/Element/PVRequest.h"

namespace {

// Form content (URL-encoded, as the browser sends it), the classifier's code type for the
// decoded bytes, and the encoding chosen with the fall-back 9 (so a fall-back is visible).
TEST(PVEncodingDetection, Table) {
    // Rows whose input ends inside a sequence mostly give code 7. The inner-scan rows keep code 6
    // from what they had already seen, so the end of input decides nothing there.
    struct {
        const char* name;
        const char* content;
        int code;
        KSStringEncoding encoding;
    } rows[] = {
        {"plain ASCII", "name=abc", 7, 5},
        {"empty", "", 7, 5},
        {"Shift-JIS lead byte", "v=%82%A0", 5, 8},
        {"lower-case escapes", "v=%82%a0", 5, 8},
        {"EUC or Shift-JIS, undecided", "v=%A4%A2", 6, 9},
        {"undecided, then a Shift-JIS lead", "v=%A4%A2%82%A0", 5, 8},
        {"EUC pair", "v=%B0%F5", 4, 3},
        {"EUC lead 240-254", "v=%F0", 4, 3},
        {"JIS ESC $ B", "v=%1B%24B", 1, 9},
        {"JIS ESC $ @", "v=%1B$@", 2, 9},
        {"JIS ESC K", "v=%1BK", 3, 9},
        {"ESC followed by anything else", "v=%1Bx%82", 5, 8},
        {"142 then Shift-JIS trail", "v=%8E%40", 5, 8},
        {"142 then half-width kana", "v=%8E%B1", 6, 9},
        {"142 then nothing decisive", "v=%8E%FD", 7, 5},
        {"224-239 then 64-126", "v=%E0%40", 5, 8},
        {"224-239 then 253", "v=%E0%FD", 4, 3},
        {"224-239 then 161-252", "v=%E0%A1", 6, 9},
        {"161-223 then at most 159", "v=%B0%41", 5, 8},
        {"161-223 then 160 changes nothing", "v=%B0%A0", 7, 5},
        {"inner scan meets a Shift-JIS lead", "v=%A4%E0%A1%81", 5, 8},
        {"inner scan meets 253", "v=%A4%E0%A1%FD", 4, 3},
        {"inner scan ends at a byte below 64, consumed", "v=%A4%E0%3D%A1", 6, 9},
        {"inner scan ends, the outer loop decides", "v=%A4%E0%3D%F0", 4, 3},
        {"%00 ends the classification", "v=%00%82%A0", 7, 5},
        {"%00 inside the inner scan", "v=%A4%E0%00%81", 6, 9},
        {"ends inside a two-byte sequence", "v=%A4", 7, 5},
        {"ends after ESC", "v=%1B", 7, 5},
        {"ends after ESC $", "v=%1B%24", 7, 5},
        {"ends after 142", "v=%8E", 7, 5},
        {"ends after 224-239", "v=%E0", 7, 5},
        {"ends inside the inner scan", "v=%A4%E0%A1", 6, 9},
        {"a % with one character left is kept", "v=%8", 7, 5},
        {"a % at the end is kept", "v=%", 7, 5},
        {"+ is not a space here", "v=a+b", 7, 5},
        {"non-hex escape characters still give a byte", "v=%G2", 7, 5},
    };
    KSRef<PVApplication> app = KSMake<PVApplication>();
    // The application's default is set to the same fall-back, 9, so its guess must agree row by
    // row with the free function's.
    app->setDefaultRequestEncoding(9);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Exactly as long as the content: a read past the end is a heap overflow under ASan.
        size_t n = strlen(r.content);
        // An empty row still gets a one-byte block, but the view keeps length zero, so none of
        // that byte is ever read.
        std::unique_ptr<char[]> exact(new char[n ? n : 1]);
        memcpy(exact.get(), r.content, n);
        std::string_view bytes(exact.get(), n);
        EXPECT_EQ(PVGuessEncodingOfURLData(bytes, 9), r.encoding);
        // The application entry takes a KSData copy of the same bytes and must reach the same
        // encoding.
        EXPECT_EQ(app->guessEncodingOfURLData(KSMake<KSData>(std::string(bytes)).get()), r.encoding);
    }
}

// The classifier on raw bytes, each row exactly as long as its bytes.
TEST(PVEncodingDetection, RawBytesStayInsideTheirBounds) {
    // Rows are raw bytes with no escapes. The embedded NUL is built with an explicit length of 3
    // because a literal would stop at it, and that NUL ends classification before the 0x82 that
    // would otherwise give 5.
    struct {
        std::string bytes;
        int code;
    } rows[] = {
        {"\xA4", 7}, {"\xA4\xE0", 6}, {"\xA4\xE0\x81", 5}, {"\x1B$", 7}, {std::string("a\0\x82", 3), 7}, {"\x82", 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bytes);
        std::unique_ptr<char[]> exact(new char[r.bytes.size()]);
        memcpy(exact.get(), r.bytes.data(), r.bytes.size());
        EXPECT_EQ(PVDetectCodeType(std::string_view(exact.get(), r.bytes.size())), r.code);
    }
    // This overload takes a C string, and a null pointer classifies like empty input, as code 7.
    EXPECT_EQ(PVApplication::detectCodeTypeWithBytes("\x82\xA0"), 5);
    EXPECT_EQ(PVApplication::detectCodeTypeWithBytes(nullptr), 7);
}

// A POST with the given body as content, no headers, and a state path in its request line.
KSRef<PVRequest> postWith(const std::string& content) {
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("POST /cgi-bin/Plover/Shop/Main.pv$Main.0 HTTP/1.0").get(), nullptr,
        KSMake<KSData>(content).get(), KSStr("/var/www").get(), nullptr);
}

// With UTF-8 off, detection starts disabled and the default is KSDefaultCStringEncoding. The hook
// returns null and the request's encoding stays 5, even though its bytes would be classified
// otherwise.
TEST(PVEncodingDetection, DefaultHookSetsTheRequestEncodingOnlyWhenEnabled) {
    KSRef<PVApplication> app = KSMake<PVApplication>();
    // Detection serves applications that answer in ISO 8859-1.
    app->setUTF8Enabled(false);
    EXPECT_FALSE(app->isRequestEncodingDetectionEnabled());
    EXPECT_EQ(app->defaultRequestEncoding(), KSDefaultCStringEncoding);
    KSRef<PVRequest> request = postWith("v=%82%A0");
    EXPECT_EQ(app->willPrepareForRequestInContext(request.get(), nullptr).get(), nullptr);
    EXPECT_EQ(request->encoding(), 5);

    // Once detection is enabled, the same request becomes 8. After the default is set to 9, plain
    // ASCII still gives 5 and the undecided bytes give 9, so the fall-back is the application's
    // default encoding.
    app->setRequestEncodingDetectionEnabled(true);
    app->willPrepareForRequestInContext(request.get(), nullptr);
    EXPECT_EQ(request->encoding(), 8);
    KSRef<PVRequest> ascii = postWith("v=abc");
    app->setDefaultRequestEncoding(9);
    app->willPrepareForRequestInContext(ascii.get(), nullptr);
    EXPECT_EQ(ascii->encoding(), 5);
    KSRef<PVRequest> undecided = postWith("v=%A4%A2");
    app->willPrepareForRequestInContext(undecided.get(), nullptr);
    EXPECT_EQ(undecided->encoding(), 9);

    // A UTF-8 application names its charset; the browser's answer needs no guessing.
    app->setUTF8Enabled(true);
    // Detection stays enabled here, yet the request's encoding remains 5.
    KSRef<PVRequest> utf8 = postWith("v=%CE%9A");
    app->willPrepareForRequestInContext(utf8.get(), nullptr);
    EXPECT_EQ(utf8->encoding(), 5);
}

}  // namespace
