/*
 * Checks the gateway's wire protocol in both directions. PVHTTPRequestSend is driven with
 * hand-built PV_request values, and its output is captured from a temporary stream.
 * PVHTTPResponseReceive is fed byte strings through a temporary stream, and the PV_response it
 * returns is inspected. The expected strings spell out the exact framing: LF line ends, the
 * request line, headers in insertion order, a blank line, then the content.
 */
#include "gateway/PVHTTPProtocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs `write` against a temporary stream and returns the bytes written.
template <typename F>
std::string captured(F write) {
    // A tmpfile is both written and read back, so it must be flushed and rewound before reading.
    // The fread loop collects everything the writer produced, and it stays empty when the writer
    // refused.
    FILE* f = std::tmpfile();
    write(f);
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
    std::fclose(f);
    return s;
}

// Returns a stream positioned at its start that holds exactly `bytes`; the caller must fclose it.
FILE* streamOf(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Every request carries the document-root header, which is why each expected output has it
// directly after the request line.
PV_request requestWith(const std::string& line) {
    PV_request r;
    r.requestLine = line;
    r.headers.insert("x-plover-documentroot", "/var/www");
    return r;
}

}  // namespace

TEST(PVHTTPRequestSend, GetWithQueryBecomesPost) {
    // The query moves into the body. The line loses ?a=1&b=2, the method becomes POST, a form
    // content-type is added, and content-length counts the seven bytes of a=1&b=2.
    PV_request r = requestWith("GET /cgi-bin/Plover/Shop/Main.pv?a=1&b=2 HTTP/1.0");
    int rc = 0;
    std::string sent = captured([&](FILE* f) { rc = PVHTTPRequestSend(f, &r); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(sent,
              "POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\n"
              "x-plover-documentroot: /var/www\n"
              "content-type: application/x-www-form-urlencoded\n"
              "content-length: 7\n"
              "\n"
              "a=1&b=2");
}

TEST(PVHTTPRequestSend, GetWithoutQueryCarriesContentLengthZero) {
    // Without a query, the GET and its HTTP/1.1 version stay as they are, and content-length: 0 is
    // appended after the existing headers.
    PV_request r = requestWith("GET /cgi-bin/Plover/Shop HTTP/1.1");
    std::string sent = captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), 0); });
    EXPECT_EQ(sent, "GET /cgi-bin/Plover/Shop HTTP/1.1\nx-plover-documentroot: /var/www\ncontent-length: 0\n\n");
}

TEST(PVHTTPRequestSend, PostSendsItsContentAndKeepsThePresentHeader) {
    // Headers already present keep their insertion order, and no second content-length is added;
    // the five content bytes follow the blank line.
    PV_request r = requestWith("POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0");
    r.headers.insert("content-length", "5");
    r.headers.insert("content-type", "application/x-www-form-urlencoded");
    r.content = std::string("x=1&y", 5);
    std::string sent = captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), 0); });
    EXPECT_EQ(sent,
              "POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\nx-plover-documentroot: /var/www\ncontent-length: 5\n"
              "content-type: application/x-www-form-urlencoded\n\nx=1&y");
}

TEST(PVHTTPRequestSend, LongGetQueryIsNotCut) {
    // The query is 2 + 2000 = 2002 bytes, all of which must arrive as content. The first 36 bytes
    // cover the rewritten request line, its LF and the first letter of the next header.
    std::string query = "q=" + std::string(2000, 'x');
    PV_request r = requestWith("GET /cgi-bin/Plover/Shop?" + query + " HTTP/1.0");
    std::string sent = captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), 0); });
    EXPECT_EQ(sent.substr(0, 36), "POST /cgi-bin/Plover/Shop HTTP/1.0\nx");
    EXPECT_EQ(sent.substr(sent.size() - query.size()), query);
    EXPECT_NE(sent.find("content-length: 2002\n"), std::string::npos);
}

TEST(PVHTTPRequestSend, Refusals) {
    {
        // Each case expects -1 and, through captured, that not one byte reached the stream, so the
        // refusal comes before any writing.
        PV_request r = requestWith("POST /cgi-bin/Plover/Shop HTTP/1.0");
        r.headers.insert("content-length", "10");  // but no content
        EXPECT_EQ(captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), -1); }), "");
    }
    {
        // A default PV_request has an empty request line, which is refused even with a consistent
        // content-length of 0.
        PV_request r;
        r.headers.insert("content-length", "0");
        EXPECT_EQ(captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), -1); }), "") << "no request line";
    }
    {
        PV_request r = requestWith("POST /cgi-bin/Plover/Shop HTTP/1.0");
        r.headers.insert("content-length", "10");
        r.content = "short";
        EXPECT_EQ(captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), -1); }), "") << "content shorter";
    }
    {
        PV_request r = requestWith("GET /cgi-bin/Plover/Shop HTTP/1.0");
        // A 9000-byte header value makes the head too long to send.
        r.headers.insert("user-agent", std::string(9000, 'u'));
        EXPECT_EQ(captured([&](FILE* f) { EXPECT_EQ(PVHTTPRequestSend(f, &r), -1); }), "") << "head too long";
    }
}

TEST(PVHTTPResponseReceive, ReadsStatusHeadersAndContent) {
    // The stream mixes CRLF and LF line ends, padded values, a line without a colon and a repeated
    // name, and it holds more bytes than content-length claims.
    FILE* f = streamOf(
        "HTTP/1.0 200 Harth Plover\r\n"
        "Content-Type:text/html\r\n"
        "Set-Cookie:   a=1\n"
        "no colon here\n"
        "set-cookie: b=2\n"
        "Content-Length: 5\n"
        "\n"
        "hello and more");
    PV_response* r = PVHTTPResponseReceive(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->statusLine, "HTTP/1.0 200 Harth Plover");
    std::string all;
    r->headers.forEach([&](const std::string& n, const std::string& v) { all += n + "=" + v + ";"; });
    // Names come out lower-cased and values lose their leading blanks. The colonless line is
    // skipped, and both set-cookie values are grouped under one name.
    EXPECT_EQ(all, "content-type=text/html;set-cookie=a=1;set-cookie=b=2;content-length=5;");
    ASSERT_TRUE(r->content);
    // Only the five claimed bytes become content; the rest of the stream is left unread.
    EXPECT_EQ(*r->content, "hello");
    PV_response_free(r);
    std::fclose(f);
}

TEST(PVHTTPResponseReceive, EdgeCases) {
    {
        FILE* f = streamOf("");
        EXPECT_EQ(PVHTTPResponseReceive(f), nullptr) << "no status line";
        std::fclose(f);
    }
    {
        // Without content-length the response has no content at all, rather than empty content.
        FILE* f = streamOf("HTTP/1.0 302 Harth Plover\nlocation: /x\n\n");
        PV_response* r = PVHTTPResponseReceive(f);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->content) << "no content-length header, no content";
        PV_response_free(r);
        std::fclose(f);
    }
    {
        // A claim larger than what follows still yields a response, with content stopping at the
        // end of the stream.
        FILE* f = streamOf("HTTP/1.0 200 Harth Plover\ncontent-length: 200000000\n\nonly this");
        PV_response* r = PVHTTPResponseReceive(f);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r->content, "only this") << "content is what arrived, not what was claimed";
        PV_response_free(r);
        std::fclose(f);
    }
    {
        // A claimed length past the receiver's limit makes the whole response fail.
        FILE* f = streamOf("HTTP/1.0 200 Harth Plover\ncontent-length: 99999999999999\n\nx");
        EXPECT_EQ(PVHTTPResponseReceive(f), nullptr) << "beyond the limit";
        std::fclose(f);
    }
    {
        // A negative length gives empty content rather than a failure.
        FILE* f = streamOf("HTTP/1.0 200 Harth Plover\ncontent-length: -4\n\nxyz");
        PV_response* r = PVHTTPResponseReceive(f);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(*r->content, "");
        PV_response_free(r);
        std::fclose(f);
    }
    {
        // A line longer than 1,023 bytes is read in pieces; the piece without a colon is skipped.
        FILE* f = streamOf("HTTP/1.0 200 Harth Plover\nx-long: " + std::string(1100, 'a') + "\ncontent-length: 0\n\n");
        PV_response* r = PVHTTPResponseReceive(f);
        ASSERT_NE(r, nullptr);
        // The first piece is 1023 bytes. Minus the 8 bytes of "x-long: ", that leaves 1015 for the
        // value, and the remaining 85 a's form the skipped colonless piece. The header after it
        // must still be parsed.
        EXPECT_EQ(r->headers.findValue("x-long")->size(), 1023u - 8u);
        EXPECT_TRUE(r->headers.contains("content-length"));
        PV_response_free(r);
        std::fclose(f);
    }
}
