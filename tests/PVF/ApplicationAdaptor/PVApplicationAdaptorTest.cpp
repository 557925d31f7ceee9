/*
 * Tests the adaptor's three paths: parsing an HTTP request from a FILE into a PVRequest, writing a
 * PVResponse to a FILE as HTTP bytes, and serving one connection end to end with an application.
 * Requests come from in-memory buffers through fmemopen, or through a socketpair when the test
 * needs a peer that stays open. Responses are captured with open_memstream. Failures are checked
 * by the exact reason text of the KSException thrown. serveConnection is driven over a socketpair
 * whose write side is shut, and its stderr is captured so the log can be checked.
 */
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "PVF/Application/PVApplication.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

namespace {

// Gives "(none)" for a null string, so an absent value can be compared as text.
std::string U(const KSRef<KSString>& s) { return s ? s->UTF8String() : "(none)"; }

// Parses `wire` as one request through the shared adaptor. The copy is needed because fmemopen
// takes a mutable buffer that must outlive the stream.
KSRef<PVRequest> receive(const std::string& wire) {
    std::string copy = wire;
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    // An empty wire is read from /dev/null instead, so the adaptor still gets a stream that is at
    // end of file at once.
    if (copy.empty()) in = fopen("/dev/null", "r");
    KSRef<PVApplicationAdaptor> adaptor = PVApplicationAdaptor::adaptor();
    // The stream is closed on both the return path and the throw path, and the exception still
    // reaches the caller.
    try {
        KSRef<PVRequest> r = adaptor->receiveRequestFromFILE(in);
        fclose(in);
        return r;
    } catch (...) {
        fclose(in);
        throw;
    }
}

// Only a KSException is caught; any other exception type passes through to the test.
std::string reasonOf(const std::string& wire) {
    try {
        receive(wire);
    } catch (const KSException& e) {
        return U(e.reason());
    }
    return "(no exception)";
}

// Flattens the headers as "key=value;". The FullRequest expectation shows the order is the order
// in which keys were first added, and a repeated key keeps its first place.
std::string headerList(const PVRequest* r) {
    std::string out;
    r->headers()->forEach([&](const KSObject* k, const KSObject* v) {
        out += static_cast<const KSString*>(k)->UTF8String() + "=" + static_cast<const KSString*>(v)->UTF8String() + ";";
    });
    return out;
}

TEST(PVApplicationAdaptorReceive, FullRequest) {
    // One request covers the header rules. x-plover-documentroot becomes documentRoot and is left
    // out of the headers. Names are lower-cased, and spaces and tabs after the colon are dropped.
    // A line without a colon is skipped. For a repeated name the last value wins. CRLF and a bare
    // LF both end a line.
    KSRef<PVRequest> r = receive(
        "POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\r\n"
        "x-plover-documentroot: /var/www\r\n"
        "Accept:text/html\r\n"
        "Set-Cookie:   \t a=b\n"
        "no colon here\n"
        "USER-agent: first\n"
        "user-agent: second\n"
        "Content-Type: application/x-www-form-urlencoded\n"
        "content-length: 7\n"
        "\n"
        "a=1&b=2");
    EXPECT_EQ(U(r->methodLine()), "POST /cgi-bin/Plover/Shop/Main.pv HTTP/1.0");
    EXPECT_EQ(U(r->documentRoot()), "/var/www");
    EXPECT_EQ(headerList(r.get()),
              "accept=text/html;set-cookie=a=b;user-agent=second;content-type=application/x-www-form-urlencoded;"
              "content-length=7;");
    ASSERT_TRUE(r->content());
    EXPECT_EQ(r->content()->str(), "a=1&b=2");
    // The body is parsed as form data because its content-type is urlencoded. retain wraps the raw
    // pointer in a counted reference before the cast.
    EXPECT_EQ(U(ks_cast<KSString>(KSRef<KSObject>::retain(r->formValueForKey(KSStr("b").get())))), "2");
    EXPECT_EQ(U(r->urlPageName()), "Main");
}

// Each row traces the announced length against the bytes sent. With "10", only 4 bytes arrive, so
// the read stops at end of input and gives "abcd". "3" takes only "abc". "0", "-5" and "" give no
// content. "2x" reads as 2, so the leading digits count.
TEST(PVApplicationAdaptorReceive, ContentLengths) {
    struct {
        const char* length;
        const char* body;
        const char* content;  // null: no content
    } rows[] = {
        {"10", "abcd", "abcd"}, {"0", "abcd", nullptr}, {"-5", "abcd", nullptr}, {"3", "abcd", "abc"},
        {"", "abcd", nullptr},  {"2x", "abcd", "ab"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.length);
        KSRef<PVRequest> r =
            receive(std::string("GET /cgi-bin/Plover/Shop HTTP/1.0\ncontent-length: ") + row.length + "\n\n" + row.body);
        if (row.content) {
            ASSERT_TRUE(r->content());
            EXPECT_EQ(r->content()->str(), row.content);
        } else {
            EXPECT_FALSE(r->content());
        }
    }
    // Without a content-length header no body is read, even though bytes follow. Without
    // x-plover-documentroot the document root is null.
    KSRef<PVRequest> none = receive("GET /cgi-bin/Plover/Shop HTTP/1.0\n\nignored");
    EXPECT_FALSE(none->content());
    EXPECT_FALSE(none->documentRoot());
}

TEST(PVApplicationAdaptorReceive, Failures) {
    // An empty stream fails at the request line, and so does a blank first line. A line without a
    // version, or a URL missing the prefix the valid ones share, fails when the PVRequest is
    // built.
    EXPECT_EQ(reasonOf(""), "Cannot receive request line from http client.");
    EXPECT_EQ(reasonOf("\r\nGET /cgi-bin/Plover/Shop HTTP/1.0\n\n"), "Cannot receive request line from http client.");
    EXPECT_EQ(reasonOf("GET /cgi-bin/Plover/Shop\n\n"),
              "Cannot initialize PVRequest with malformed HTTP MethodLine: GET /cgi-bin/Plover/Shop");
    EXPECT_EQ(reasonOf("GET /cgi-bin/Shop HTTP/1.0\n\n"),
              "Invalid prefix in URL for PVRequest instance initialization.\nURL = '/cgi-bin/Shop'");
    // A request line longer than the line buffer is cut; here the cut leaves no version.
    EXPECT_EQ(reasonOf("GET /cgi-bin/Plover/Shop?" + std::string(9000, 'a') + " HTTP/1.0\n\n")
                  .rfind("Cannot initialize PVRequest with malformed HTTP MethodLine: GET /cgi-bin/Plover/Shop?aaa", 0),
              0u);
    // A length this large is refused outright rather than read.
    EXPECT_EQ(reasonOf("GET /cgi-bin/Plover/Shop HTTP/1.0\ncontent-length: 99999999999\n\n"),
              "Request content length out of range.");
}

// None of these lengths may lead to reading a body. Either no content or the out-of-range
// exception passes.
TEST(PVApplicationAdaptorReceive, NeverWaitsForAnnouncedBytesThatAreRefused) {
    // The peer keeps the connection open: reading more than the head would block forever.
    for (const char* length : {"-5", "0", "99999999999"}) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::string wire = std::string("GET /cgi-bin/Plover/Shop HTTP/1.0\ncontent-length: ") + length + "\n\n";
        ASSERT_EQ(write(fds[0], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
        FILE* in = fdopen(fds[1], "r");
        try {
            KSRef<PVRequest> r = PVApplicationAdaptor::adaptor()->receiveRequestFromFILE(in);
            EXPECT_FALSE(r->content());
        } catch (const KSException& e) {
            EXPECT_EQ(U(e.reason()), "Request content length out of range.");
        }
        fclose(in);
        close(fds[0]);
    }
}

// The stream is closed before buffer and size are read, because open_memstream only updates them
// on flush or close.
std::string send(PVResponse* response, const char* version = "HTTP/1.0") {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    PVApplicationAdaptor::adaptor()->sendResponseToFILEWithVersion(response, out, KSStr(version).get());
    fclose(out);
    std::string s(buffer, size);
    free(buffer);
    return s;
}

// The status line is the given version, the code and the fixed phrase "Harth Plover", whatever the
// status. Header lines end with a bare LF. content-length is written only when there is content,
// as the 302 and empty cases show.
TEST(PVApplicationAdaptorSend, ExactBytes) {
    KSRef<PVResponse> redirect = PVResponse::response();
    redirect->setStatus(302);
    redirect->setHeaderForKey(KSStr("/cgi-bin/Plover/Shop").get(), "location");
    EXPECT_EQ(send(redirect.get()), "HTTP/1.0 302 Harth Plover\nlocation: /cgi-bin/Plover/Shop\n\n");

    KSRef<PVResponse> page = PVResponse::response();
    page->setHeaderForKey(KSStr("text/html").get(), "content-type");
    page->appendContentBytes("hello");
    EXPECT_EQ(send(page.get(), "HTTP/1.1"),
              "HTTP/1.1 200 Harth Plover\ncontent-type: text/html\ncontent-length: 5\n\nhello");
    // The response itself is not changed.
    EXPECT_EQ(page->headers()->count(), 1u);

    KSRef<PVResponse> none = PVResponse::response();
    EXPECT_EQ(send(none.get()), "HTTP/1.0 200 Harth Plover\n\n");
}

// A content-length set on the response is replaced by the real byte count, 3 here, and the stale
// 99 appears nowhere on the wire.
TEST(PVApplicationAdaptorSend, ContentLengthAlwaysMatchesTheContent) {
    KSRef<PVResponse> page = PVResponse::response();
    page->setHeaderForKey(KSStr("99").get(), "content-length");
    page->appendContentBytes("abc");
    std::string wire = send(page.get());
    EXPECT_NE(wire.find("content-length: 3\n"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("99"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.size() - 5), "\n\nabc");
}

TEST(PVApplicationAdaptorSend, ClosedPeerRaisesInsteadOfKillingTheProcess) {
    // SIGPIPE is ignored so that writing to a socket whose peer has closed fails with an error
    // instead of ending the test process. The megabyte body is far larger than a stream buffer, so
    // the write reaches the socket before the call returns.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    KSRef<PVResponse> page = PVResponse::response();
    page->appendContentBytes(std::string(1 << 20, 'x'));
    try {
        PVApplicationAdaptor::adaptor()->sendResponseToFILEWithVersion(page.get(), out, KSStr("HTTP/1.0").get());
        ADD_FAILURE();
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSGenericException));
        EXPECT_EQ(U(e.reason()), "Cannot send content to user.");
    }
    fclose(out);
}

// Answers every request with the page name, or nothing for the page "None".
class EchoApplication : public PVApplication {
public:
    // Returns null for the page "None", so serveConnection has no response to send.
    KSRef<PVResponse> handleRequest(PVRequest* request) override {
        if (request->urlPageName() && request->urlPageName()->isEqualTo(u"None")) return nullptr;
        KSRef<PVResponse> r = PVResponse::response();
        r->setHeaderForKey(KSStr("text/plain").get(), "content-type");
        r->appendContentBytes("page=" + U(request->urlPageName()));
        return r;
    }
};

// The request is written and the write side shut before serving, so the adaptor sees end of file
// after it, and an incomplete request fails instead of waiting. The answer is read only after
// serveConnection returns, from what the socket has buffered.
std::string serveOne(const std::string& wire, std::string* log) {
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(write(fds[0], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    shutdown(fds[0], SHUT_WR);
    KSRef<EchoApplication> app = KSMake<EchoApplication>();
    testing::internal::CaptureStderr();
    PVApplicationAdaptor::adaptor()->serveConnection(app.get(), fds[1]);
    *log = testing::internal::GetCapturedStderr();
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // serveConnection closed its end.
    EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
    return answer;
}

TEST(PVApplicationAdaptorServe, OneExchange) {
    std::string log;
    EXPECT_EQ(serveOne("GET /cgi-bin/Plover/Shop/Main.pv HTTP/1.0\ncontent-length: 0\n\n", &log),
              "HTTP/1.0 200 Harth Plover\ncontent-type: text/plain\ncontent-length: 9\n\npage=Main");
    EXPECT_EQ(log, "");
}

TEST(PVApplicationAdaptorServe, FailedExchangesAreLoggedAndUnanswered) {
    // Each failing exchange writes nothing to the client, and that includes the application
    // returning no response. Each logs a line ending "] Raised in returning response to client".
    const char* rows[] = {
        "GET /cgi-bin/Shop HTTP/1.0\n\n",                   // invalid URL
        "GET /cgi-bin/Plover/Shop\n\n",                     // two fields
        "",                                                 // nothing at all
        "GET /cgi-bin/Plover/Shop/None.pv HTTP/1.0\n\n",    // the application answers none
    };
    for (const char* wire : rows) {
        SCOPED_TRACE(wire);
        std::string log;
        EXPECT_EQ(serveOne(wire, &log), "");
        EXPECT_NE(log.find("] Raised in returning response to client\n"), std::string::npos) << log;
    }
}

}  // namespace
