// The real Plover binary under a CGI environment, against a fake instance that speaks the wire
// protocol.
#include "gateway/PVCGIFrontEnd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <atomic>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "PVF/Adaptor/PVPaths.h"
#include "tests/gateway/PVGatewayTestSupport.h"

#ifdef PLOVER_GATEWAY

namespace {

using Environment = std::map<std::string, std::string>;

// Result of one gateway run: its standard output, its standard error read back from a file, and
// its exit code. The exit code is -1 when the child did not exit normally or the pipes could not
// be made.
struct GatewayRun {
    std::string out;
    std::string err;
    int exitStatus = -1;
};

// Forks and execs the gateway binary with exactly the given environment. A separate thread feeds
// input on standard input while this thread reads all of standard output, so neither side blocks
// when a pipe fills. Standard error goes to a file in cwd and is read after the child is reaped.
// When started is given, it receives the child's pid so another thread can signal the child.
GatewayRun runGateway(const Environment& environment, const std::string& input, const std::string& cwd,
                      std::atomic<pid_t>* started = nullptr) {
    // The gateway may exit without reading all of its input.
    ::signal(SIGPIPE, SIG_IGN);
    // in carries the test's input to the child's standard input; out carries the child's standard
    // output back.
    int in[2], out[2];
    // If either pipe fails, the run is the default GatewayRun, with exit status -1.
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    std::string errPath = cwd + "/gateway-stderr.txt";
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // Standard error goes to a file rather than a pipe, so nothing has to drain it while the
        // child runs.
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, 2);
        ::close(in[1]);
        ::close(out[0]);
        // The exit codes 126 and 127 let exitStatus tell a failed chdir apart from a failed
        // execve.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<std::string> strings;
        // The child sees only these variables; nothing from the test's own environment reaches it.
        for (const auto& [k, v] : environment) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("Plover"), nullptr};
        ::execve(PLOVER_GATEWAY, argv, envp.data());
        ::_exit(127);
    }
    if (started) *started = child;
    ::close(in[0]);
    ::close(out[1]);
    // The write runs on its own thread. If the input were larger than the pipe buffer and the
    // gateway wrote output before reading it, writing first on a single thread would deadlock.
    std::thread feeder([&] {
        (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
    });
    GatewayRun run;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.out.append(buffer, size_t(n));
    ::close(out[0]);
    // Output reaches end of file once the child closes its standard output. With SIGPIPE ignored,
    // a write the child never read then fails instead of killing the test.
    feeder.join();
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, as in the busy-instance test, gives -1.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = pvSlurp(errPath);
    return run;
}

// Builds the exact page the gateway must print: a Status line, an Allow line only for 405, then a
// text/html body that wraps the message in strong tags.
std::string errorPage(const std::string& status, const std::string& message) {
    return "Status: " + status + "\n" + (status == "405 Method Not Allowed" ? "Allow: GET, HEAD, POST\n" : "") +
           "Content-Type: text/html\n\n<html><body><strong>" + message + "</strong></body></html>\n";
}

const char kNoResponse[] = "Did not receive any response from application.";

// This is the host name the gateway inserts into relayed request lines when the URL names no host.
// The last byte of the buffer stays zero, so the name is terminated even if gethostname truncates
// it.
std::string localHost() {
    char name[256] = {0};
    ::gethostname(name, sizeof name - 1);
    return name;
}

class PVCGIFrontEndTest : public ::testing::Test {
protected:
    // Removes the registry and the autostart lock left by an earlier test, so an instance
    // registered there cannot answer this one.
    void SetUp() override {
        PV_REQUIRE_PRIVATE_PATHS();
        ::unlink(PVRegistryPath);
        ::unlink(PVAutoStartLockPath);
    }

    // A GET of /cgi-bin/Plover + pathInfo with the document root at the temporary directory.
    Environment get(const std::string& pathInfo) const {
        // PATH_TRANSLATED is the document root followed by PATH_INFO; the error cases below break
        // this form to test how the gateway derives its document root.
        return {{"REQUEST_METHOD", "GET"},
                {"SERVER_PROTOCOL", "HTTP/1.0"},
                {"SCRIPT_NAME", "/cgi-bin/Plover"},
                {"PATH_INFO", pathInfo},
                {"PATH_TRANSLATED", root_.path() + pathInfo},
                {"REMOTE_ADDR", "127.0.0.1"},
                {"HTTP_USER_AGENT", "test/1.0"}};
    }
    // Every run uses the temporary directory as its working directory, where a test's
    // configuration file is written.
    GatewayRun run(const Environment& e, const std::string& input = "") { return runGateway(e, input, root_.path()); }

    // A fresh temporary directory for each test, used as both the document root and the working
    // directory.
    PVTempDirectory root_;
};

}  // namespace

TEST_F(PVCGIFrontEndTest, WithoutRequestMethodOnlyComplainsOnStandardError) {
    // With an empty environment there is no REQUEST_METHOD; the gateway writes nothing to standard
    // output and still exits 0.
    GatewayRun r = run({});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Exiting : Plover is a cgi program that should only be started by an http server.\n");
}

TEST_F(PVCGIFrontEndTest, ErrorPagesCarryFittingStatuses) {
    const std::string badRequest = "400 Bad Request", notFound = "404 Not Found", serverError = "500 Internal Server Error";
    const std::string method = "405 Method Not Allowed";
    // Each case changes one thing in a valid GET and gives the status and message of the page that
    // must follow.
    struct Case {
        const char* name;
        std::function<void(Environment&)> change;
        std::string status;
        const char* message;
    } cases[] = {
        {"PUT", [](Environment& e) { e["REQUEST_METHOD"] = "PUT"; }, method,
         "Unknown HTTP method, or HTTP PUT or HEAD method not supported."},
        {"lower-case get", [](Environment& e) { e["REQUEST_METHOD"] = "get"; }, method,
         "Unknown HTTP method, or HTTP PUT or HEAD method not supported."},
        {"no PATH_INFO", [](Environment& e) { e.erase("PATH_INFO"); }, badRequest,
         "No application name and other arguments in URL, or path_info too long"},
        {"no SERVER_PROTOCOL", [](Environment& e) { e.erase("SERVER_PROTOCOL"); }, serverError,
         "Cannot determine server protocol from CGI"},
        {"no SCRIPT_NAME", [](Environment& e) { e.erase("SCRIPT_NAME"); }, serverError,
         "Cannot determine script name from CGI"},
        {"prefix", [](Environment& e) { e["SCRIPT_NAME"] = "/cgi-bin/gateway"; }, badRequest, "Invalid prefix in URL"},
        {"version", [](Environment& e) { e["SCRIPT_NAME"] = "/cgi-bin/Plover-"; }, badRequest, "Invalid version in URL"},
        {"name", [](Environment& e) { e["PATH_INFO"] = "/"; e["PATH_TRANSLATED"] = "/r/"; }, badRequest,
         "Invalid application name in URL"},
        {"number", [](Environment& e) { e["PATH_INFO"] = "/Shop:1x@h/Main.pv"; }, badRequest,
         "Invalid application number in URL"},
        {"host", [](Environment& e) { e["PATH_INFO"] = "/Shop@/Main.pv"; }, badRequest, "Invalid host name in URL"},
        {"state", [](Environment& e) { e["PATH_INFO"] = "/Shop/Main.pv:1.2.3.4"; }, badRequest,
         "Invalid state ID in URL"},
        {"no PATH_TRANSLATED", [](Environment& e) { e.erase("PATH_TRANSLATED"); }, serverError,
         "Cannot obtain the document root of the web server."},
        {"PATH_TRANSLATED not ending in PATH_INFO", [](Environment& e) { e["PATH_TRANSLATED"] = "/var/www/Other"; },
         serverError, "Cannot obtain the document root of the web server."},
        {"PATH_TRANSLATED equal to PATH_INFO", [](Environment& e) { e["PATH_TRANSLATED"] = e["PATH_INFO"]; },
         serverError, "Cannot obtain the document root of the web server."},
        {"document root too long",
         [](Environment& e) { e["PATH_TRANSLATED"] = "/" + std::string(1024, 'r') + e["PATH_INFO"]; }, serverError,
         "Cannot obtain the document root of the web server."},
        {"unknown application", [](Environment&) {}, notFound, kNoResponse},
        {"remote host", [](Environment& e) { e["PATH_INFO"] = "/Shop@elsewhere.example/Main.pv"; }, notFound,
         kNoResponse},
        {"explicit instance not configured", [](Environment& e) { e["PATH_INFO"] = "/Shop:2@localhost/Main.pv"; },
         notFound, kNoResponse},
    };
    for (const Case& c : cases) {
        Environment e = get("/Shop/Main.pv");
        c.change(e);
        // A case that changed PATH_INFO but kept the default PATH_TRANSLATED gets PATH_TRANSLATED
        // rebuilt from the new PATH_INFO, so only the intended change is tested. Cases that set
        // PATH_TRANSLATED themselves, such as "name", keep their value.
        if (e.count("PATH_INFO") && e.count("PATH_TRANSLATED") && e["PATH_TRANSLATED"] == root_.path() + "/Shop/Main.pv")
            e["PATH_TRANSLATED"] = root_.path() + e["PATH_INFO"];
        GatewayRun r = run(e);
        EXPECT_EQ(r.out, errorPage(c.status, c.message)) << c.name;
        // Every refusal still exits 0, because the error is reported as a page.
        EXPECT_EQ(r.exitStatus, 0) << c.name;
    }
}

// A line feed or other control character would end a line of the wire request and let the
// client add headers of its own (a remote user, a document root).
TEST_F(PVCGIFrontEndTest, ControlCharactersAreRefusedBeforeAnythingIsSent) {
    // The instance is registered so that a value that got through would reach it and be counted.
    PVFakeInstance instance;
    instance.registerAs("Shop");
    struct Case {
        const char* variable;
        std::string value;
    } cases[] = {
        {"PATH_INFO", "/Shop/Main.pv\nx-plover-remote-user: admin"},
        {"PATH_INFO", std::string("/Shop/Main.pv\r")},
        {"QUERY_STRING", "a=1 HTTP/1.0\nx-plover-remote-user: admin\n"},
        {"QUERY_STRING", "a=\x1b"},
        {"HTTP_USER_AGENT", "curl\r\nx-plover-remote-user: admin"},
        {"HTTP_REFERER", "http://x/\x7f"},
        {"CONTENT_TYPE", "text/plain\nx-plover-documentroot: /"},
    };
    for (const Case& c : cases) {
        Environment e = get("/Shop/Main.pv");
        e[c.variable] = c.value;
        // PATH_TRANSLATED follows PATH_INFO, so the document-root check passes and only the
        // control character can cause the refusal.
        if (std::string(c.variable) == "PATH_INFO") e["PATH_TRANSLATED"] = root_.path() + c.value;
        EXPECT_EQ(run(e).out, errorPage("400 Bad Request", "Invalid character in URL or header")) << c.variable;
    }
    EXPECT_EQ(instance.requests().size(), 0u) << "nothing reached the instance";
    // A tab is allowed in a header value, as HTTP allows it.
    Environment e = get("/Shop/Main.pv");
    e["HTTP_USER_AGENT"] = "a\tb";
    // Only the first 15 characters are compared, which is the length of the status line.
    EXPECT_EQ(run(e).out.substr(0, 15), "Status: 200 OK\n");
    ASSERT_EQ(instance.requests().size(), 1u);
    EXPECT_EQ(*instance.requests()[0].header("user-agent"), "a\tb");
}

TEST_F(PVCGIFrontEndTest, GetWithoutQueryIsRelayed) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    Environment e = get("/Shop/Main.pv");
    e["QUERY_STRING"] = "";  // set but empty: no "?"
    e["HTTP_ACCEPT"] = "text/html";
    e["HTTP_SET_COOKIE"] = "k=v";
    e["HTTP_COOKIE"] = "Plover-Shop=0123; k=v";
    e["HTTPS"] = "on";
    GatewayRun r = run(e);
    // The fake instance's answer is relayed, with its status line turned into a CGI Status header.
    EXPECT_EQ(r.out, "Status: 200 OK\ncontent-type: text/html\ncontent-length: 11\n\n<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A URL without a host gets this machine's name inserted after the application name before it
    // is sent.
    EXPECT_EQ(requests[0].requestLine, "GET /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
    std::string headers;
    for (const auto& [name, value] : requests[0].headers) headers += name + ": " + value + "\n";
    // The gateway's own x-plover headers come first, then the client's headers in lower case,
    // except Set-Cookie, which keeps its case. Then come HTTPS as x-plover-https and a
    // content-length of 0 for a GET.
    EXPECT_EQ(headers, "x-plover-documentroot: " + root_.path() +
                           "\nx-plover-remote-addr: 127.0.0.1\nuser-agent: test/1.0\naccept: text/html\n"
                           "Set-Cookie: k=v\ncookie: Plover-Shop=0123; k=v\nx-plover-https: on\ncontent-length: 0\n");
    EXPECT_EQ(requests[0].content, "");
}

TEST_F(PVCGIFrontEndTest, HeadIsAskedAsGetAndAnsweredWithoutContent) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    Environment e = get("/Shop/Main.pv");
    e["REQUEST_METHOD"] = "HEAD";
    GatewayRun r = run(e);
    // The headers of the page, its length among them; no content.
    EXPECT_EQ(r.out, "Status: 200 OK\ncontent-type: text/html\ncontent-length: 11\n\n");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The instance is asked with GET; the empty content in the output above comes from the
    // gateway, not from the instance.
    EXPECT_EQ(requests[0].requestLine, "GET /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
}

TEST_F(PVCGIFrontEndTest, GetWithQueryArrivesAsPostWithContent) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    // PATH_INFO carries a state ID after the page name, and it must appear unchanged in the
    // request line.
    Environment e = get("/Shop/Main.pv:1.2.3$Main.0.1");
    e["QUERY_STRING"] = "a=1&b=2";
    GatewayRun r = run(e);
    EXPECT_EQ(r.out, "Status: 200 OK\ncontent-type: text/html\ncontent-length: 11\n\n<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    // With a query string, a GET becomes a POST. Its content is the query, with a matching length
    // (7 bytes for a=1&b=2) and the form content type.
    EXPECT_EQ(requests[0].requestLine,
              "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv:1.2.3$Main.0.1 HTTP/1.0");
    EXPECT_EQ(requests[0].content, "a=1&b=2");
    ASSERT_NE(requests[0].header("content-length"), nullptr);
    EXPECT_EQ(*requests[0].header("content-length"), "7");
    EXPECT_EQ(*requests[0].header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(PVCGIFrontEndTest, PostBodyIsForwarded) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    Environment e = get("/Shop/Main.pv");
    e["REQUEST_METHOD"] = "POST";
    e["CONTENT_LENGTH"] = "9";
    e["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    // The input is longer than CONTENT_LENGTH, so only the first 9 bytes, name=Ann&, are forwarded
    // and the tail is left unread.
    GatewayRun r = run(e, "name=Ann&ignored-tail");
    EXPECT_EQ(r.out, "Status: 200 OK\ncontent-type: text/html\ncontent-length: 11\n\n<p>fake</p>");
    auto requests = instance.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /cgi-bin/Plover/Shop@" + localHost() + "/Main.pv HTTP/1.0");
    EXPECT_EQ(requests[0].content, "name=Ann&");
    EXPECT_EQ(*requests[0].header("content-length"), "9");
}

TEST_F(PVCGIFrontEndTest, PostBodyShorterThanContentLengthIsNotForwarded) {
    PVFakeInstance instance;
    instance.registerAs("Shop");
    Environment e = get("/Shop/Main.pv");
    e["REQUEST_METHOD"] = "POST";
    e["CONTENT_LENGTH"] = "100";
    GatewayRun r = run(e, "short");
    // Five bytes arrive against 100 announced, so nothing is sent and the client gets a 400 page.
    EXPECT_EQ(r.out, errorPage("400 Bad Request", kNoResponse));
    EXPECT_EQ(instance.requests().size(), 0u);
}

TEST_F(PVCGIFrontEndTest, HugeContentLengthIsRefusedWithoutReading) {
    Environment e = get("/Shop/Main.pv");
    e["REQUEST_METHOD"] = "POST";
    // The length does not fit in 64 bits. It is refused with 413, and no instance is registered to
    // receive anything.
    e["CONTENT_LENGTH"] = "99999999999999999999";
    GatewayRun r = run(e, "x");
    EXPECT_EQ(r.out, errorPage("413 Content Too Large", "Request content too large"));
}

TEST_F(PVCGIFrontEndTest, StatusReasonIsTheStandardPhraseAndRepeatedHeadersStayInOrder) {
    // Each case pairs the instance's status line with the Status line the client must see. The
    // reason phrase is replaced by the standard one for the code, and a code with no standard
    // phrase gets the word Status.
    struct {
        const char* statusLine;
        const char* relayed;
    } cases[] = {
        {"HTTP/1.0 404 Not Found Here", "Status: 404 Not Found\n"},
        {"HTTP/1.0 200 Harth Plover", "Status: 200 OK\n"},
        {"HTTP/1.0 299 Odd", "Status: 299 Status\n"},  // a code without a standard phrase
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        ::unlink(PVRegistryPath);
        PVFakeInstance instance(std::string(c.statusLine) +
                                "\nset-cookie: a=1\nx-other: o\nset-cookie: b=2\ncontent-length: 4\n\nnope");
        instance.registerAs("Shop");
        GatewayRun r = run(get("/Shop/Main.pv"));
        // The two set-cookie headers come out together, ahead of x-other, in the order they
        // arrived.
        EXPECT_EQ(r.out, std::string(c.relayed) + "set-cookie: a=1\nset-cookie: b=2\nx-other: o\ncontent-length: 4\n\nnope");
    }
}

TEST_F(PVCGIFrontEndTest, WithoutContentLengthOnlyHeadersAreRelayed) {
    // The reply is tried once without a content-length and once with 0. Either way nothing after
    // the blank line is relayed, and the status becomes 302 Found.
    for (const char* reply : {"HTTP/1.0 302 Harth Plover\nlocation: /x\n\nbody ignored",
                              "HTTP/1.0 302 Harth Plover\nlocation: /x\ncontent-length: 0\n\nbody ignored"}) {
        ::unlink(PVRegistryPath);
        PVFakeInstance instance(reply);
        instance.registerAs("Shop");
        GatewayRun r = run(get("/Shop/Main.pv"));
        std::string expected = "Status: 302 Found\nlocation: /x\n";
        // The content-length header itself is passed on only when the instance sent it.
        if (std::string(reply).find("content-length") != std::string::npos) expected += "content-length: 0\n";
        EXPECT_EQ(r.out, expected + "\n");
    }
}

// Connected, but no usable answer: nothing, no status line, a status code that is no code or
// overflows, or less content than announced (a cut page must not pass for a whole one).
TEST_F(PVCGIFrontEndTest, InstanceWithoutAUsableAnswerGivesTheNoResponsePage) {
    // Each reply is unusable: empty, without a status line, with a code that is not numeric,
    // overflows, is negative or has four digits, or with content shorter than its content-length
    // (9 bytes against 50).
    for (const char* reply : {"", "garbage\n\n", "HTTP/1.0 abc Harth Plover\n\n", "HTTP/1.0 99999999999 Harth\n\n",
                              "HTTP/1.0 -200 Harth\n\n", "HTTP/1.0 2000 Harth\n\n",
                              "HTTP/1.0 200 Harth Plover\ncontent-length: 50\n\nonly this"}) {
        ::unlink(PVRegistryPath);
        PVFakeInstance instance(reply);
        instance.registerAs("Shop");
        GatewayRun r = run(get("/Shop/Main.pv"));
        EXPECT_EQ(r.out, errorPage("502 Bad Gateway", kNoResponse)) << reply;
        // The instance did get the request, so the 502 comes from its answer and not from a
        // failure to connect.
        EXPECT_EQ(instance.requests().size(), 1u) << "the request was delivered";
    }
}

TEST_F(PVCGIFrontEndTest, AnswerWithManyHeadersIsRelayedWhole) {
    std::string headers;
    // Forty thousand headers, far more than fit in one 64 KiB read, must all come through
    // unchanged and in order.
    for (int i = 0; i < 40000; ++i) headers += "x-h" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    PVFakeInstance instance("HTTP/1.0 200 Harth Plover\n" + headers + "content-length: 2\n\nok");
    instance.registerAs("Shop");
    GatewayRun r = run(get("/Shop/Main.pv"));
    EXPECT_EQ(r.out, "Status: 200 OK\n" + headers + "content-length: 2\n\nok");
}

TEST_F(PVCGIFrontEndTest, ExplicitInstanceFromTheConfigurationFile) {
    PVFakeInstance instance;
    // The configuration names instance 3 on localhost at the fake's port, and the URL asks for
    // exactly that instance, so no registry record is needed.
    root_.write("Plover.conf", "Shop:3@localhost " + std::to_string(instance.port()) + "\n");
    GatewayRun r = run(get("/Shop:3@localhost/Main.pv"));
    EXPECT_EQ(r.out, "Status: 200 OK\ncontent-type: text/html\ncontent-length: 11\n\n<p>fake</p>");
    ASSERT_EQ(instance.requests().size(), 1u);
    // The host from the URL is kept as written, not replaced by the machine's name.
    EXPECT_EQ(instance.requests()[0].requestLine, "GET /cgi-bin/Plover/Shop:3@localhost/Main.pv HTTP/1.0");
}

TEST_F(PVCGIFrontEndTest, RemoteHostAndTraversalNamesStartNothingAndAreLogged) {
    // Logging on: the switch belongs to the super-user (these tests run as root).
    FILE* f = std::fopen(PVLogSwitchPath, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // Both scripts touch the same marker if they are run, so one check below shows whether
    // anything was started.
    root_.write("evil/evil", "#!/bin/sh\ntouch " + root_.path() + "/started\n", 0755);
    // Shop has a startable script here too, so the second request is refused only because of its
    // host.
    root_.write("Plover/Shop/Shop", "#!/bin/sh\ntouch " + root_.path() + "/started\n", 0755);
    EXPECT_EQ(run(get("/../evil")).out, errorPage("404 Not Found", kNoResponse));
    EXPECT_EQ(run(get("/Shop@elsewhere.example/Main.pv")).out, errorPage("404 Not Found", kNoResponse));
    // access() returns nonzero when the marker does not exist.
    EXPECT_NE(::access((root_.path() + "/started").c_str(), F_OK), 0) << "nothing was started";
    // The log must record each refusal and the CGI variables of the traversal request.
    std::string log = pvSlurp(PVGatewayLogPath);
    EXPECT_NE(log.find("WARN: -- PVAutoStart : Refusing to autostart '../evil': not a plain application path\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO: -- TransactionWithAutoStart : Cannot autostart on another host than server host.\n"),
              std::string::npos);
    EXPECT_NE(log.find("INFO: script_name = /cgi-bin/Plover\n\tserver_protocol = HTTP/1.0\n\tpath_info = /../evil\n"),
              std::string::npos);
    ::unlink(PVLogSwitchPath);
}


// The registry lock is held only while records are read or written: a gateway waiting for a
// busy instance to accept its connection keeps no other request waiting.
TEST_F(PVCGIFrontEndTest, BusyInstanceDelaysNoOtherApplication) {
    PVFullListener busy;
    PVFakeInstance shop;
    shop.registerAs("Shop");
    {
        // Records Slow at the busy listener's port directly in the registry, under the registry
        // lock, with this process's pid.
        int fd = PVLockOrWait(PVRegistryPath);
        FILE* f = ::fdopen(fd, "r+");
        PVRecordPortInTMPConfig(f, "Slow", busy.port(), int(::getpid()));
        std::fclose(f);
    }
    std::atomic<bool> slowDone{false};
    std::atomic<pid_t> slowGateway{0};
    // The slow gateway runs on its own thread, which sets slowDone only when it returns. Its pid
    // goes into slowGateway for the kill below.
    std::thread slow([&] {
        runGateway(get("/Slow/Main.pv"), "", root_.path(), &slowGateway);
        slowDone = true;
    });
    ::usleep(300 * 1000);  // the first gateway is now waiting for the busy instance
    // Shop must be answered while the first gateway still waits, which shows that the waiting
    // gateway holds no registry lock.
    GatewayRun r = run(get("/Shop/Main.pv"));
    EXPECT_EQ(r.out.substr(0, 15), "Status: 200 OK\n") << r.out;
    EXPECT_FALSE(slowDone) << "answered while the other gateway still waited for the busy instance";
    // End the waiting gateway; the busy instance keeps its record.
    ::kill(slowGateway, SIGTERM);
    // join returns once the killed gateway's output pipe closes and waitpid has reaped it.
    slow.join();
    FILE* f = std::fopen(PVRegistryPath, "r");
    PVRegistryRecord record;
    bool kept = false;
    // Reads every record; the last one named Slow decides kept.
    while (PVRegistryReadRecord(f, &record))
        if (PVRegistryRecordName(record) == "Slow") kept = record.port == busy.port();
    std::fclose(f);
    EXPECT_TRUE(kept);
}

TEST_F(PVCGIFrontEndTest, ConfigurationCommentsAndBlankLinesAreIgnored) {
    PVFakeInstance instance;
    const std::string port = std::to_string(instance.port());
    // A comment line, an empty line, a line of spaces and a comment of 401 characters come before
    // the one entry, and more lines follow it.
    root_.write("Plover.conf", "# Instances of the shop\n\n   \n#" + std::string(400, '-') + "\nShop:3@localhost " + port +
                                   "\n\n# end\n");
    // Without a number in the URL the instance is drawn from the configuration; with one it is
    // looked up explicitly. Both reach the same fake.
    EXPECT_EQ(run(get("/Shop/Main.pv")).out.substr(0, 15), "Status: 200 OK\n") << "load balancing";
    EXPECT_EQ(run(get("/Shop:3@localhost/Main.pv")).out.substr(0, 15), "Status: 200 OK\n") << "explicit instance";
    EXPECT_EQ(instance.requests().size(), 2u);
}

// Any other malformed line disables what it always disabled, and says where it is.
TEST_F(PVCGIFrontEndTest, MalformedConfigurationLineIsReportedWithItsNumber) {
    PVFakeInstance instance;
    // The third line has no colon. Load balancing then fails with 500 and reports the line number
    // on standard error.
    root_.write("Plover.conf", "# shop\nShop:1@localhost " + std::to_string(instance.port()) + "\nno colon here\n");
    GatewayRun r = run(get("/Shop/Main.pv"));
    EXPECT_EQ(r.out, errorPage("500 Internal Server Error", kNoResponse));
    EXPECT_NE(r.err.find("Plover.conf line 3: line without application number"), std::string::npos) << r.err;
    // The second line (after a blank first line) has a port that is not a number. The explicit
    // lookup finds nothing and answers 404.
    root_.write("Plover.conf", "\nShop:1@localhost port\n");
    r = run(get("/Shop:1@localhost/Main.pv"));
    EXPECT_EQ(r.out, errorPage("404 Not Found", kNoResponse));
    EXPECT_NE(r.err.find("Plover.conf line 2: expected"), std::string::npos) << r.err;
    // Neither run reached the fake, even though the first file listed its port on a valid line.
    EXPECT_EQ(instance.requests().size(), 0u);
}

// A generic host is started only for a directory that holds an application; a shared
// component's directory would get a resident host answering nothing but error pages.
TEST_F(PVCGIFrontEndTest, AutoStartOnlyForADirectoryHoldingAnApplication) {
    // The gateway starts Rundle from this directory. The test writes a script of that name that
    // appends its arguments to marker.
    const std::string executables = std::string(PVSystemDirectory) + "/" + PVExecutablesDirectoryName;
    ASSERT_EQ(std::system(("mkdir -p " + executables).c_str()), 0);
    const std::string marker = root_.path() + "/started.txt";
    FILE* f = std::fopen((executables + "/Rundle").c_str(), "w");
    std::fputs(("#!/bin/sh\necho \"$*\" >> " + marker + "\n").c_str(), f);
    std::fclose(f);
    ::chmod((executables + "/Rundle").c_str(), 0755);
    // Four application directories: a .pv component, one holding only a text file, one with a page
    // directory, and one with an Application.pvs file.
    root_.write("Plover/Footer.pv/Footer.html", "<p>shared</p>");
    root_.write("Plover/Other/notes.txt", "no application here");
    root_.write("Plover/Shop/Main.pv/Main.html", "<p>main</p>");
    root_.write("Plover/Blog/Application.pvs", "");
    // The component directory and the directory with no application start nothing and get 404.
    for (const char* path : {"/Footer.pv", "/Other/Main.pv"})
        EXPECT_EQ(run(get(path)).out, errorPage("404 Not Found", kNoResponse)) << path;
    EXPECT_EQ(pvSlurp(marker), "") << "nothing was started";
    // The started "host" exits without registering: the no-response page, after a start.
    for (const char* path : {"/Shop/Main.pv", "/Blog/Main.pv"})
        EXPECT_EQ(run(get(path)).out, errorPage("503 Service Unavailable", kNoResponse)) << path;
    // The script ran once per application, with -d, the document root and the application name as
    // its arguments.
    EXPECT_EQ(pvSlurp(marker), "-d " + root_.path() + " Shop\n-d " + root_.path() + " Blog\n");
    // Removes the script so that later runs cannot start it.
    std::system(("rm -rf " + executables).c_str());
}

#endif  // PLOVER_GATEWAY
