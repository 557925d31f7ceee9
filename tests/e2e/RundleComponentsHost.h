// Harness of the end-to-end tests that run Rundle under the program name RundleTestComponents
// (its native test controllers) and talk to it over the wire protocol, as the gateway does.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/PVTestMounts.h"
#include "tests/e2e/RundleWire.h"

// One Rundle of the test components serving `application` on a port of its own, with a private
// /tmp; `defaultRoot` is the document root a request carries unless told otherwise.
class RundleComponentsHost {
public:
    RundleComponentsHost(std::string application, std::string defaultRoot, std::vector<std::string> options)
        : RundleComponentsHost(std::move(application), std::move(defaultRoot), std::move(options),
                               "/opt/bin/RundleTestComponents", PLOVER_TEST_HOST) {}

    // The shipped Rundle as an administrator starts it, with no test components: for pages
    // written in templates, declarations and scripts only.
    static constexpr struct RealRundle {
    } realRundle{};
    RundleComponentsHost(RealRundle, std::string application, std::string defaultRoot)
        : RundleComponentsHost(std::move(application), std::move(defaultRoot), {}, "Rundle", PLOVER_RUNDLE) {}

    RundleComponentsHost(std::string application, std::string defaultRoot, std::vector<std::string> options,
                         std::string argument0, const char* executable)
        : defaultRoot_(std::move(defaultRoot)), port_(freePort()) {
        char pattern[] = "/tmp/rundle-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::vector<std::string> args = {std::move(argument0), "-p", std::to_string(port_)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(application);
        pid_ = startSandboxedRundle(dir_, dir_ + "/stderr", std::move(args), executable);
    }
    ~RundleComponentsHost() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        std::string command = "rm -rf '" + dir_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }

    // A GET of `path` the way the gateway sends it; an empty `root` sends no document root.
    std::string get(const std::string& path) { return get(path, defaultRoot_); }
    std::string get(const std::string& path, const std::string& root) {
        std::string request = "GET " + path + " HTTP/1.0\n";
        if (!root.empty()) request += "x-plover-documentroot: " + root + "\n";
        request += "content-length: 0\n\n";
        return talk(request);
    }

    // As a browser: cookies kept and sent, the binding cookie's line left out of the answer.
    std::string talk(const std::string& request) { return talkToPort(port_, request); }
    // Exactly the request given, and exactly the answer.
    std::string talkRaw(const std::string& request) { return talkToPortRaw(port_, request); }
    // The cookies the browser holds for the host's address (the binding cookie among them).
    std::map<std::string, std::string>& cookies() { return cookieJars()["127.0.0.1"]; }
    int port() const { return port_; }
    // A POST of URL-encoded form `content` to `path`, as the gateway forwards a form.
    std::string post(const std::string& path, const std::string& content) {
        return talk("POST " + path + " HTTP/1.0\nx-plover-documentroot: " + defaultRoot_ +
                    "\ncontent-type: application/x-www-form-urlencoded\ncontent-length: " +
                    std::to_string(content.size()) + "\n\n" + content);
    }
    // A form submitted as a browser submits it: the POST, and when it is answered with a
    // redirect of post/redirect/get, the GET of its location (a query, as the gateway forwards
    // it, becoming the content of a POST). Answers the page the browser ends up showing.
    std::string submit(const std::string& path, const std::string& content) {
        std::string answer = post(path, content);
        if (answer.rfind("HTTP/1.0 303 ", 0) != 0) return answer;
        size_t at = answer.find("\nlocation: ");
        if (at == std::string::npos) return answer;
        at += 11;
        std::string location = answer.substr(at, answer.find('\n', at) - at);
        size_t mark = location.find('?');
        return mark == std::string::npos ? get(location) : post(location.substr(0, mark), location.substr(mark + 1));
    }
    // What the host wrote on its standard error so far.
    std::string standardError() const {
        std::ifstream in(dir_ + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // What the host has written on its standard error so far.
    std::string errorOutput() const {
        std::string text;
        FILE* f = fopen((dir_ + "/stderr").c_str(), "r");
        if (!f) return text;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
        return text;
    }

private:
    std::string defaultRoot_;
    std::string dir_;
    int port_;
    pid_t pid_ = -1;
};

// The headers every page carries besides its type and length.
inline const std::string pageSafetyHeaders =
    "referrer-policy: same-origin\nx-content-type-options: nosniff\ncontent-security-policy: frame-ancestors 'self'\n";

// A page as an application answers it: in UTF-8 unless its settings say ISO 8859-1.
inline std::string page(const std::string& content, int status = 200, const std::string& type = "text/html; charset=utf-8") {
    return "HTTP/1.0 " + std::to_string(status) + " Harth Plover\ncontent-type: " + type + "\n" + pageSafetyHeaders +
           "content-length: " + std::to_string(content.size()) + "\n\n" + content;
}
inline std::string latin1Page(const std::string& content, int status = 200) { return page(content, status, "text/html"); }

// The error page of the request cycle; `status` is 404 for a page that does not exist, 400 for
// a request the application refuses, 500 for a failure of the application.
inline std::string rundleErrorPage(const std::string& application, const std::string& name,
                                   const std::string& reason, int status) {
    return page("<h3>Plover Application Error:</h3><hr><strong>Exception occurred while handling request:<br>"
                "Application Name = '" + application + "'<br>Exception Name = '" +
                name + "'<br>Exception Reason = '" + reason + "'<br></strong><hr>",
                status);
}
