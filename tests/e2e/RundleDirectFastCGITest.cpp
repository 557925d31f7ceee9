// Rundle reached by a real web server without the gateway: lighttpd and nginx pass requests
// straight to an instance started with --fastcgi=unix:PATH. The URLs the pages carry are made
// from the script name the web server passes, a conversation continues across a POST and
// GETs with its browser's cookie (and not without it), the error page arrives with its status, and the reason phrase is the standard one.
// Needs root (a private /tmp for the instance) and the web servers; skipped otherwise.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/RundleWire.h"

#if defined(PLOVER_RUNDLE)

namespace {

const std::string appRoot = std::string(PLOVER_SOURCE_DIR) + "/tests/e2e/apps/Scripted";
const std::string prefix = "/direct/Plover/Scripted/";

std::string httpExchange(int port, const std::string& request) {
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = connectTo(port);
        if (fd < 0) usleep(50 * 1000);
    }
    if (fd < 0) return "no connection";
    std::string answer;
    if (write(fd, request.data(), request.size()) == ssize_t(request.size())) {
        char chunk[65536];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, size_t(n));
    }
    close(fd);
    return answer;
}

// The "Cookie:" line a browser sends with `cookie` ("name=value"); none for none.
std::string cookieLine(const std::string& cookie) { return cookie.empty() ? "" : "Cookie: " + cookie + "\r\n"; }

std::string httpGet(int port, const std::string& path, const std::string& cookie = "") {
    return httpExchange(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + cookieLine(cookie) + "\r\n");
}

std::string httpPost(int port, const std::string& path, const std::string& body, const std::string& cookie = "") {
    return httpExchange(port, "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + cookieLine(cookie) +
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The status code and reason, whichever HTTP version the web server answers with.
std::string statusLine(const std::string& answer) {
    std::string line = answer.substr(0, answer.find("\r\n"));
    return line.substr(std::min(line.size(), line.find(' ') + 1));
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string lighttpdConfig(const std::string& run, int port, const std::string& socket) {
    return "server.document-root = \"" + appRoot + "\"\nserver.port = " + std::to_string(port) +
           "\nserver.bind = \"127.0.0.1\"\nserver.modules = (\"mod_fastcgi\")\nserver.errorlog = \"" + run +
           "/web-error.log\"\nfastcgi.server = (\"/direct/Plover\" => ((\"socket\" => \"" + socket +
           "\", \"check-local\" => \"disable\")))\n";
}

std::string nginxConfig(const std::string& run, int port, const std::string& socket) {
    std::string temp;
    for (const char* kind : {"client_body", "fastcgi", "proxy", "uwsgi", "scgi"})
        temp += std::string("  ") + kind + "_temp_path " + run + "/" + kind + ";\n";
    return "daemon off;\nmaster_process off;\nuser root;\nerror_log " + run + "/web-error.log;\npid " + run +
           "/nginx.pid;\nevents {}\nhttp {\n  access_log off;\n" + temp + "  server {\n    listen 127.0.0.1:" +
           std::to_string(port) + ";\n    root " + appRoot +
           ";\n    location ~ ^(/direct/Plover)(/.*)$ {\n"
           "      fastcgi_param REQUEST_METHOD $request_method;\n      fastcgi_param QUERY_STRING $query_string;\n"
           "      fastcgi_param CONTENT_TYPE $content_type;\n      fastcgi_param CONTENT_LENGTH $content_length;\n"
           "      fastcgi_param SERVER_PROTOCOL $server_protocol;\n      fastcgi_param REMOTE_ADDR $remote_addr;\n"
           "      fastcgi_param HTTPS $https if_not_empty;\n"
           "      fastcgi_param SCRIPT_NAME $1;\n      fastcgi_param PATH_INFO $2;\n"
           "      fastcgi_param PATH_TRANSLATED $document_root$2;\n      fastcgi_pass unix:" +
           socket + ";\n    }\n  }\n}\n";
}

struct WebServer {
    const char* name;
    const char* program;
};

class RundleDirectFastCGITest : public testing::TestWithParam<WebServer> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for a private /tmp";
        if (access(GetParam().program, X_OK) != 0) GTEST_SKIP() << GetParam().program << " is not installed";
        char pattern[] = "/tmp/plover-direct-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        run_ = pattern;
        // Outside /tmp: the instance sees a /tmp of its own, the web server the real one.
        socket_ = std::string(PLOVER_BINARY_DIR) + "/direct-" + std::to_string(getpid()) + ".sock";
        mkdir((run_ + "/sandbox").c_str(), 0700);
        rundle_ = startSandboxedRundle(run_ + "/sandbox", run_ + "/rundle.err",
                                       {"Rundle", "--fastcgi=unix:" + socket_,
                                        "--page-state-key=" + run_ + "/sandbox/key", "Scripted"},
                                       PLOVER_RUNDLE);
        for (int i = 0; i < 100 && access(socket_.c_str(), F_OK) != 0; ++i) usleep(50 * 1000);
        ASSERT_EQ(access(socket_.c_str(), F_OK), 0) << "no socket; Rundle said: " << slurp(run_ + "/rundle.err");
        struct stat info;
        ASSERT_EQ(stat(socket_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0660u);
        port_ = freePort();
        const std::string config = run_ + "/web.conf";
        const bool lighttpd = std::string(GetParam().name) == "lighttpd";
        writeFile(config, lighttpd ? lighttpdConfig(run_, port_, socket_) : nginxConfig(run_, port_, socket_));
        web_ = fork();
        if (web_ == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            if (lighttpd)
                execl(GetParam().program, "lighttpd", "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
            else
                execl(GetParam().program, "nginx", "-c", config.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        for (pid_t pid : {web_, rundle_})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        if (!socket_.empty()) unlink(socket_.c_str());
        if (!run_.empty()) std::system(("rm -rf '" + run_ + "'").c_str());
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string run_, socket_;
    int port_ = 0;
    pid_t rundle_ = -1, web_ = -1;
};

TEST_P(RundleDirectFastCGITest, PagesConversationsAndErrorsWithoutTheGateway) {
    // The form's action is written under the prefix the web server passed as the script name.
    const std::regex counter("ACTION=\"(/direct/Plover/Scripted/Counter.pv:([0-9]+\\.[0-9]+)\\.[0-9]+\\$Counter.0)\"></form>([0-9]+)\n");
    std::smatch m;
    std::string first = httpGet(port_, prefix + "Counter.pv");
    EXPECT_EQ(statusLine(first), "200 OK") << first;
    ASSERT_TRUE(std::regex_search(first, m, counter)) << first << slurp(run_ + "/web-error.log");
    const std::string conversation = m[2];
    EXPECT_EQ(m[3], "1");
    const std::string action = m[1];
    // The browser's binding cookie comes through the web server, and goes back through it.
    std::smatch set;
    ASSERT_TRUE(std::regex_search(first, set, std::regex("\r\n[Ss]et-[Cc]ookie: (Plover-Scripted=[0-9a-f]{32}); "
                                                         "Path=/direct/Plover/; HttpOnly; SameSite=Lax\r\n")))
        << first;
    const std::string cookie = set[1];
    // The conversation goes on through a POST to the form, answered with a redirect to the
    // page it produced, and a GET of that page.
    const std::regex location("\r\n[Ll]ocation: ([^\r\n]+)\r\n");
    std::string posted = httpPost(port_, action, "", cookie);
    EXPECT_EQ(statusLine(posted), "303 See Other") << posted;
    std::smatch redirect;
    ASSERT_TRUE(std::regex_search(posted, redirect, location)) << posted;
    std::string second = httpGet(port_, redirect[1], cookie);
    ASSERT_TRUE(std::regex_search(second, m, counter)) << second;
    EXPECT_EQ(m[2], conversation);
    EXPECT_EQ(m[3], "2");
    // Without the cookie, the form's URL does not reach the conversation.
    std::string leakedPost = httpPost(port_, action, "");
    ASSERT_TRUE(std::regex_search(leakedPost, redirect, location)) << leakedPost;
    std::string leaked = httpGet(port_, redirect[1]);
    ASSERT_TRUE(std::regex_search(leaked, m, counter)) << leaked;
    EXPECT_NE(m[2], conversation);
    EXPECT_EQ(m[3], "1");
    std::string third = httpGet(port_, prefix + "Counter.pv:" + conversation + ".1", cookie);
    ASSERT_TRUE(std::regex_search(third, m, counter)) << third;
    EXPECT_EQ(m[2], conversation);
    EXPECT_EQ(m[3], "3");

    std::string failed = httpGet(port_, prefix + "BadScript.pv");
    EXPECT_EQ(statusLine(failed), "500 Internal Server Error") << failed;
    EXPECT_NE(failed.find("Error while parsing Plume file: BadScript.pvs."), std::string::npos) << failed;
    // A URL the grammar refuses is answered as the gateway answers it.
    std::string refused = httpGet(port_, "/direct/Plover/");
    EXPECT_EQ(statusLine(refused), "400 Bad Request") << refused;
    EXPECT_NE(refused.find("Invalid application name in URL"), std::string::npos) << refused;
    // HEAD is answered as GET, without the page.
    std::string head = httpExchange(port_, "HEAD " + prefix + "Plain.pv HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(statusLine(head), "200 OK") << head;
    EXPECT_EQ(head.find("<p>Hello</p>"), std::string::npos) << head;
    // The instance carries on.
    std::string plain = httpGet(port_, prefix + "Plain.pv");
    EXPECT_EQ(statusLine(plain), "200 OK");
    EXPECT_NE(plain.find("<p>Hello</p>"), std::string::npos) << plain;
}

INSTANTIATE_TEST_SUITE_P(WebServers, RundleDirectFastCGITest,
                         testing::Values(WebServer{"lighttpd", "/usr/sbin/lighttpd"},
                                         WebServer{"nginx", "/usr/sbin/nginx"}),
                         [](const testing::TestParamInfo<WebServer>& info) { return std::string(info.param.name); });

}  // namespace

#endif
