// A browser request as a web server hands it over, through CGI variables (a CGI process's
// environment, a FastCGI request's parameters) and the request body, read into what an
// application instance is asked: the request line, the headers the instance may rely on, and
// the content. The gateway relays it to an instance; an instance that the web server reaches
// directly over FastCGI reads it the same way, so both see the same requests. The standard
// reason phrases of the statuses either writes live here too.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The value of a CGI variable, or nullptr when it is not set.
using PVCGIVariables = std::function<const char*(const char* name)>;

// The document root derived from PATH_TRANSLATED must be shorter than this.
inline constexpr size_t PVDocumentRootLimit = 1025;
// Request content beyond this is refused (413) before any of it is read.
inline constexpr long PVMaxRequestContent = 64L * 1024 * 1024;

// What a 405 answer's Allow header lists.
inline constexpr const char* PVAllowedMethods = "GET, HEAD, POST";

struct PVCGIRequest {
    bool isPost = false;
    // A HEAD request is asked of the instance as a GET; the answer goes back without content.
    bool isHead = false;
    // "GET SCRIPT_NAME PATH_INFO[?QUERY] PROTOCOL" or "POST SCRIPT_NAME PATH_INFO PROTOCOL".
    std::string requestLine;
    // x-plover-documentroot first, then the forwarded variables in their fixed order.
    std::vector<std::pair<std::string, std::string>> headers;
    // None is not the same as empty: a POST without CONTENT_LENGTH has none.
    std::optional<std::string> content;
    std::string documentRoot;
    // From the URL: the version and host when given, the name, the instance number or -1.
    std::optional<std::string> version;
    std::optional<std::string> applicationHost;
    std::string applicationName;
    int applicationNumber = -1;
};

// What became of reading a request: 0 with `request` filled, or the HTTP status to answer
// (400, 405, 413, 500) with `message`, the text of the error page. -1: no REQUEST_METHOD, the
// program was not started by a web server. Reasons worth an administrator's attention are
// logged. The content of a POST is read from `in`.
int PVReadCGIRequest(const PVCGIVariables& variables, FILE* in, PVCGIRequest* request, std::string* message);

// The wire request an instance reads: the request line, "name: value" header lines, an empty
// line, the content.
std::string PVWireRequestText(const PVCGIRequest& request);

// "OK", "Not Found", ...; "Status" for a code it does not know.
const char* PVReasonPhrase(int status);
