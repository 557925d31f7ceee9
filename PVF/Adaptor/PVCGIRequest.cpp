/*
 * Turns the CGI variables and body that a web server hands over into a PVCGIRequest, and that
 * request into the text an instance reads. PVReadCGIRequest checks, in this order, the method, the
 * required variables, control characters, the URL (SCRIPT_NAME followed by PATH_INFO), the
 * document root and the forwarded headers, and then builds the request line and reads any POST
 * content. A refusal stores the error page text and returns the status, and may leave `request`
 * partly filled. PVWireRequestText serialises a filled request, and PVReasonPhrase gives the text
 * for the status line.
 */
#include "PVF/Adaptor/PVCGIRequest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVURLParser.h"

namespace {

struct HeaderSource {
    const char* variable;
    const char* header;
};

// CGI variables forwarded as request headers, in the order they are sent.
constexpr HeaderSource kHeaderSources[] = {
    {"REMOTE_HOST", "x-plover-remote-host"},
    {"REMOTE_ADDR", "x-plover-remote-addr"},
    {"REMOTE_USER", "x-plover-remote-user"},
    {"HTTP_DATE", "date"},
    {"HTTP_MIME_VERSION", "mime-version"},
    {"HTTP_PRAGMA", "pragma"},
    {"HTTP_FROM", "from"},
    {"HTTP_IF_MODIFIED_SINCE", "if-modified-since"},
    {"HTTP_REFERER", "referer"},
    {"HTTP_USER_AGENT", "user-agent"},
    {"HTTP_ACCEPT", "accept"},
    {"HTTP_ACCEPT_ENCODING", "accept-encoding"},
    {"HTTP_ALLOW", "allow"},
    {"CONTENT_ENCODING", "content-encoding"},
    {"CONTENT_LENGTH", "content-length"},
    {"CONTENT_TYPE", "content-type"},
    {"HTTP_EXPIRES", "expires"},
    {"HTTP_LAST_MODIFIED", "last-modified"},
    {"HTTP_SET_COOKIE", "Set-Cookie"},
    {"HTTP_COOKIE", "cookie"},
    {"HTTPS", "x-plover-https"},
};

// Indexed by PVParseURL's non-zero status 1 to 9; slot 0 stays empty because 0 means the URL
// parsed.
const char* const kURLMessages[] = {
    nullptr,
    "NULL URL",
    "Invalid prefix in URL",
    "Invalid version in URL",
    "Invalid application name in URL",
    "Invalid application number in URL",
    "Invalid host name in URL",
    "Invalid page name in URL",
    "Invalid state ID in URL",
    "Invalid sender ID in URL",
};

constexpr const char kControlCharacter[] = "Invalid character in URL or header";
constexpr const char kNoResponse[] = "Did not receive any response from application.";

// C conversion rules (leading blanks, sign, digits, the rest ignored), clamped to long; 0
// without digits.
long decimal(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

// -2 means REQUEST_METHOD is unset and -1 means any other method; strcmp is case-sensitive, so
// "get" is -1.
int methodCode(const char* method) {
    if (!method) return -2;
    if (std::strcmp(method, "GET") == 0) return 0;
    if (std::strcmp(method, "POST") == 0) return 1;
    if (std::strcmp(method, "HEAD") == 0) return 2;
    return -1;
}

// Reads exactly `length` bytes, growing with what arrives; none when fewer arrive.
std::optional<std::string> readContent(FILE* in, long length) {
    std::string content;
    char chunk[65536];
    // For a length of 100000, a first read asks for 65536 bytes and the next for 34464; a read
    // returning 0 (end of input or error) yields none. A length of 0 or less yields an empty
    // string, not none.
    while (long(content.size()) < length) {
        size_t want = std::min(sizeof chunk, size_t(length - long(content.size())));
        size_t got = std::fread(chunk, 1, want, in);
        if (got == 0) return std::nullopt;
        content.append(chunk, got);
    }
    return content;
}

// Control characters in what becomes the wire request's head would let a client end a line
// and add headers of its own. A tab is allowed where HTTP allows it, in header values.
bool holdsControlCharacter(const char* text, bool tabAllowed) {
    // Reading bytes as unsigned keeps bytes of 0x80 and above from being taken as control
    // characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p < 0x20 && !(tabAllowed && *p == '\t')) || *p == 0x7f) return true;
    return false;
}

}  // namespace

int PVReadCGIRequest(const PVCGIVariables& variables, FILE* in, PVCGIRequest* request, std::string* message) {
    // Every refusal path goes through here, so `message` is set exactly when a status other than 0
    // or -1 is returned.
    auto refuse = [&](int status, const char* text) {
        *message = text;
        return status;
    };
    int method = methodCode(variables("REQUEST_METHOD"));
    // No message is set here: without REQUEST_METHOD, there is no web server to send an error page
    // to.
    if (method == -2) return -1;
    if (method < 0) return refuse(405, "Unknown HTTP method, or HTTP PUT or HEAD method not supported.");

    const char* pathInfo = variables("PATH_INFO");
    if (!pathInfo) return refuse(400, "No application name and other arguments in URL, or path_info too long");
    const char* protocol = variables("SERVER_PROTOCOL");
    if (!protocol) return refuse(500, "Cannot determine server protocol from CGI");
    const char* scriptName = variables("SCRIPT_NAME");
    if (!scriptName) return refuse(500, "Cannot determine script name from CGI");
    logPlover("INFO", "script_name = %s\n\tserver_protocol = %s\n\tpath_info = %s", scriptName, protocol, pathInfo);
    // For POST the query string is neither checked nor forwarded, because the POST request line
    // carries none.
    const char* query = method != 1 ? variables("QUERY_STRING") : nullptr;
    if (holdsControlCharacter(pathInfo, false) || holdsControlCharacter(scriptName, false) ||
        holdsControlCharacter(protocol, false) || (query && holdsControlCharacter(query, false))) {
        logPlover("WARN", "-- Plover : control character in the URL or the query; request refused");
        return refuse(400, kControlCharacter);
    }

    // The query is not part of the parsed URL; only the path identifies the application.
    const std::string url = std::string(scriptName) + pathInfo;
    PVURLComponents parsed;
    if (int status = PVParseURL(&parsed, url.c_str()); status != 0)
        return refuse(400, status > 0 && status <= 9 ? kURLMessages[status] : "Invalid URL");
    if (parsed.version.length > 0) request->version = std::string(parsed.version.view());
    if (parsed.applicationHost.length > 0) request->applicationHost = std::string(parsed.applicationHost.view());
    request->applicationName = std::string(parsed.applicationName.view());
    if (parsed.applicationNumber.length > 0)
        request->applicationNumber =
            int(std::min<long>(decimal(std::string(parsed.applicationNumber.view()).c_str()), INT_MAX));
    if (request->applicationName.empty())
        return refuse(400, "Cannot obtain the name of the application being requested, or the application name is too long");

    const char* translated = variables("PATH_TRANSLATED");
    size_t infoLength = std::strlen(pathInfo);
    size_t translatedLength = translated ? std::strlen(translated) : 0;
    // PATH_TRANSLATED must end with PATH_INFO, and the part before it is the root. With
    // "/var/www/Plover/App" and "/Plover/App", the root is "/var/www". An equal length (an empty
    // root) is refused, and so is a root of 1025 characters or more.
    if (!translated || translatedLength <= infoLength ||
        std::strcmp(translated + translatedLength - infoLength, pathInfo) != 0 ||
        translatedLength - infoLength >= PVDocumentRootLimit)
        return refuse(500, "Cannot obtain the document root of the web server.");
    request->documentRoot.assign(translated, translatedLength - infoLength);
    logPlover("INFO", "Plover Version = %s\n\tAppName = %s\n\tInstance = %d\n\tHostName = %s\n\tdocumentRoot = %s",
              request->version ? request->version->c_str() : "NONE", request->applicationName.c_str(),
              request->applicationNumber, request->applicationHost ? request->applicationHost->c_str() : "NONE",
              request->documentRoot.c_str());
    // Tab is allowed because the root travels as a header value.
    if (holdsControlCharacter(request->documentRoot.c_str(), true)) {
        logPlover("WARN", "-- Plover : control character in PATH_TRANSLATED; request refused");
        return refuse(400, kControlCharacter);
    }
    // The document root is always the first header, ahead of the forwarded variables.
    request->headers.emplace_back("x-plover-documentroot", request->documentRoot);
    for (const HeaderSource& source : kHeaderSources) {
        const char* value = variables(source.variable);
        if (!value) continue;
        if (holdsControlCharacter(value, true)) {
            logPlover("WARN", "-- Plover : control character in %s; request refused", source.variable);
            return refuse(400, kControlCharacter);
        }
        // Header names are sent exactly as the table spells them, including "Set-Cookie" with its
        // capitals.
        request->headers.emplace_back(source.header, value);
    }

    request->isPost = method == 1;
    request->isHead = method == 2;
    if (request->isPost) {
        request->requestLine = std::string("POST ") + scriptName + pathInfo + " " + protocol;
        if (const char* length = variables("CONTENT_LENGTH")) {
            // Text without digits gives 0, so it is treated as an empty body. A negative length
            // leaves the content as none.
            long n = decimal(length);
            if (n > PVMaxRequestContent) {
                logPlover("WARN", "-- Plover : CONTENT_LENGTH %ld exceeds the limit of %ld bytes", n,
                          PVMaxRequestContent);
                return refuse(413, "Request content too large");
            }
            if (n >= 0) request->content = readContent(in, n);
            // A length of 0 gives empty content, not none, so it never reaches this refusal.
            if (n > 0 && !request->content) {
                // The instance would refuse it anyway; nobody needs to be reached or started.
                logPlover("WARN", "-- Plover : request body shorter than CONTENT_LENGTH %ld", n);
                return refuse(400, kNoResponse);
            }
        }
    } else {
        // HEAD is asked as GET. An empty QUERY_STRING adds no "?", so "/cgi/App" stays "/cgi/App"
        // rather than "/cgi/App?".
        bool withQuery = query && *query;
        request->requestLine = std::string("GET ") + scriptName + pathInfo + (withQuery ? "?" : "") +
                               (withQuery ? query : "") + " " + protocol;
    }
    logPlover("INFO", "requestLine = %s", request->requestLine.c_str());
    return 0;
}

std::string PVWireRequestText(const PVCGIRequest& request) {
    std::string text = request.requestLine;
    // Lines end with a bare '\n', not CRLF, both after the request line and after each header.
    text += '\n';
    for (const auto& [name, value] : request.headers) {
        text += name;
        text += ": ";
        text += value;
        text += '\n';
    }
    // This empty line ends the head even when there is no content. Content that is none and
    // content that is empty add the same nothing.
    text += '\n';
    if (request.content) text += *request.content;
    return text;
}

const char* PVReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Codes the switch does not list, such as 201, still get a non-empty phrase for the status
    // line.
    default: return "Status";
    }
}
