#include "gateway/PVCGIFrontEnd.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVURLParser.h"
#include "gateway/PVApplicationShare.h"
#include "gateway/PVHTTPProtocol.h"
#include "gateway/PVServerTmpConfig.h"
#include "gateway/PVTransaction.h"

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
};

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

int methodCode(const char* method) {
    if (!method) return -2;
    if (std::strcmp(method, "GET") == 0) return 0;
    if (std::strcmp(method, "POST") == 0) return 1;
    if (std::strcmp(method, "HEAD") == 0) return 2;
    if (std::strcmp(method, "PUT") == 0) return 3;
    return -1;
}

// Reads exactly `length` bytes, growing with what arrives; none when fewer arrive.
std::optional<std::string> readContent(FILE* in, long length) {
    std::string content;
    char chunk[65536];
    while (long(content.size()) < length) {
        size_t want = std::min(sizeof chunk, size_t(length - long(content.size())));
        size_t got = std::fread(chunk, 1, want, in);
        if (got == 0) return std::nullopt;
        content.append(chunk, got);
    }
    return content;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

constexpr const char kNoResponse[] = "Did not receive any response from application.";
constexpr const char kControlCharacter[] = "Invalid character in URL or header";

int statusOf(PVTransactionFailure failure) {
    switch (failure) {
    case PVTransactionFailure::unknownApplication: return 404;
    case PVTransactionFailure::unavailable: return 503;
    case PVTransactionFailure::internal: return 500;
    default: return 502;
    }
}

// Control characters in what becomes the wire request's head would let a client end a line
// and add headers of its own. A tab is allowed where HTTP allows it, in header values.
bool holdsControlCharacter(const char* text, bool tabAllowed) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if ((*p < 0x20 && !(tabAllowed && *p == '\t')) || *p == 0x7f) return true;
    return false;
}

// The status line's code: a decimal of three digits; -1 when there is none.
int statusCode(const std::string& statusLine, std::string* reason) {
    char protocol[256] = {0};
    char code[8] = {0};
    char word[256] = {0};
    // Only the first word of the reason is relayed.
    if (std::sscanf(statusLine.c_str(), "%255s %7s %255s", protocol, code, word) < 2) return -1;
    if (std::strlen(code) != 3 || !std::isdigit((unsigned char)code[0]) || code[0] == '0' ||
        !std::isdigit((unsigned char)code[1]) || !std::isdigit((unsigned char)code[2]))
        return -1;
    *reason = word;
    return std::atoi(code);
}

// Writes the response in CGI form; false (nothing written) when it is unusable: no status
// code, or less content than its content-length announced (a cut page must not pass for a
// whole one).
bool writeResponse(FILE* out, const PV_response& response) {
    std::string reason;
    int code = statusCode(response.statusLine, &reason);
    if (code < 0) {
        logPlover("WARN", "-- Plover : malformed status line \"%s\"", response.statusLine.c_str());
        return false;
    }
    long length = 0;
    if (const std::string* header = response.headers.findValue("content-length")) length = PVDecimalValue(*header);
    size_t arrived = response.content ? response.content->size() : 0;
    if (length > 0 && arrived < size_t(length)) {
        logPlover("WARN", "-- Plover : answer cut short: %zu of %ld bytes of content arrived", arrived, length);
        return false;
    }
    std::fprintf(out, "%s: %d %s\n", "Status", code, reason.c_str());
    response.headers.forEach([&](const std::string& name, const std::string& value) {
        std::fprintf(out, "%s: %s\n", name.c_str(), value.c_str());
    });
    std::fputs("\n", out);
    if (length > 0) std::fwrite(response.content->data(), 1, size_t(length), out);
    std::fflush(out);
    return true;
}

}  // namespace

void PVWriteErrorPage(FILE* out, int status, const char* message) {
    std::fprintf(out, "Status: %d %s\n", status, reasonPhrase(status));
    if (status == 405) std::fputs("Allow: GET, POST\n", out);
    std::fprintf(out, "Content-Type: text/html\n\n<html><body><strong>%s</strong></body></html>\n", message);
    std::fflush(out);
}

int PVGatewayMain(FILE* in, FILE* out, FILE* err) {
    PVRegistryMemory registry;
    return PVGatewayHandle([](const char* name) -> const char* { return std::getenv(name); }, in, out, err,
                           &registry);
}

int PVGatewayHandle(const PVCGIVariables& variables, FILE* in, FILE* out, FILE* err, PVRegistryMemory* registry,
                    PVApplicationShare* share) {
    int method = methodCode(variables("REQUEST_METHOD"));
    if (method == -2) {
        std::fputs("Exiting : Plover is a cgi program that should only be started by an http server.\n", err);
        return 0;
    }
    if (method != 0 && method != 1) {
        PVWriteErrorPage(out, 405, "Unknown HTTP method, or HTTP PUT or HEAD method not supported.");
        return 0;
    }

    const char* pathInfo = variables("PATH_INFO");
    if (!pathInfo) {
        PVWriteErrorPage(out, 400, "No application name and other arguments in URL, or path_info too long");
        return 0;
    }
    const char* protocol = variables("SERVER_PROTOCOL");
    if (!protocol) {
        PVWriteErrorPage(out, 500, "Cannot determine server protocol from CGI");
        return 0;
    }
    const char* scriptName = variables("SCRIPT_NAME");
    if (!scriptName) {
        PVWriteErrorPage(out, 500, "Cannot determine script name from CGI");
        return 0;
    }
    logPlover("INFO", "script_name = %s\n\tserver_protocol = %s\n\tpath_info = %s", scriptName, protocol, pathInfo);
    const char* query = method == 0 ? variables("QUERY_STRING") : nullptr;
    if (holdsControlCharacter(pathInfo, false) || holdsControlCharacter(scriptName, false) ||
        holdsControlCharacter(protocol, false) || (query && holdsControlCharacter(query, false))) {
        logPlover("WARN", "-- Plover : control character in the URL or the query; request refused");
        PVWriteErrorPage(out, 400, kControlCharacter);
        return 0;
    }

    const std::string url = std::string(scriptName) + pathInfo;
    PVURLComponents parsed;
    if (int status = PVParseURL(&parsed, url.c_str()); status != 0) {
        PVWriteErrorPage(out, 400, status > 0 && status <= 9 ? kURLMessages[status] : "Invalid URL");
        return 0;
    }
    std::optional<std::string> version, host;
    if (parsed.version.length > 0) version = std::string(parsed.version.view());
    if (parsed.applicationHost.length > 0) host = std::string(parsed.applicationHost.view());
    const std::string applicationName(parsed.applicationName.view());
    int instance = -1;
    if (parsed.applicationNumber.length > 0)
        instance = int(std::min<long>(PVDecimalValue(std::string(parsed.applicationNumber.view())), INT_MAX));
    if (applicationName.empty()) {
        PVWriteErrorPage(out, 400, "Cannot obtain the name of the application being requested, or the application name is too long");
        return 0;
    }

    if (share && !share->enter(applicationName)) {
        logPlover("WARN", "-- Plover : %s already has %d requests in progress, its share of the workers; refused",
                  applicationName.c_str(), share->limit());
        PVWriteErrorPage(out, 503, PVShareExceededMessage);
        return 0;
    }
    struct Left {
        PVApplicationShare* share;
        const std::string& application;
        ~Left() {
            if (share) share->leave(application);
        }
    } left{share, applicationName};

    const char* translated = variables("PATH_TRANSLATED");
    std::string documentRoot;
    {
        size_t infoLength = std::strlen(pathInfo);
        size_t translatedLength = translated ? std::strlen(translated) : 0;
        if (!translated || translatedLength <= infoLength ||
            std::strcmp(translated + translatedLength - infoLength, pathInfo) != 0 ||
            translatedLength - infoLength >= PVDocumentRootLimit) {
            PVWriteErrorPage(out, 500, "Cannot obtain the document root of the web server.");
            return 0;
        }
        documentRoot.assign(translated, translatedLength - infoLength);
    }
    logPlover("INFO", "Plover Version = %s\n\tAppName = %s\n\tInstance = %d\n\tHostName = %s\n\tdocumentRoot = %s",
              version ? version->c_str() : "NONE", applicationName.c_str(), instance,
              host ? host->c_str() : "NONE", documentRoot.c_str());

    PV_request request;
    if (holdsControlCharacter(documentRoot.c_str(), true)) {
        logPlover("WARN", "-- Plover : control character in PATH_TRANSLATED; request refused");
        PVWriteErrorPage(out, 400, kControlCharacter);
        return 0;
    }
    request.headers.insert("x-plover-documentroot", documentRoot);
    for (const HeaderSource& source : kHeaderSources) {
        const char* value = variables(source.variable);
        if (!value) continue;
        if (holdsControlCharacter(value, true)) {
            logPlover("WARN", "-- Plover : control character in %s; request refused", source.variable);
            PVWriteErrorPage(out, 400, kControlCharacter);
            return 0;
        }
        request.headers.insert(source.header, value);
    }

    if (method == 1) {
        request.requestLine = std::string("POST ") + scriptName + pathInfo + " " + protocol;
        if (const char* length = variables("CONTENT_LENGTH")) {
            long n = PVDecimalValue(length);
            if (n > PVMaxRequestContent) {
                logPlover("WARN", "-- Plover : CONTENT_LENGTH %ld exceeds the limit of %ld bytes", n,
                          PVMaxRequestContent);
                PVWriteErrorPage(out, 413, "Request content too large");
                return 0;
            }
            if (n >= 0) request.content = readContent(in, n);
            if (n > 0 && !request.content) {
                // The instance would refuse it anyway; nobody needs to be reached or started.
                logPlover("WARN", "-- Plover : request body shorter than CONTENT_LENGTH %ld", n);
                PVWriteErrorPage(out, 400, kNoResponse);
                return 0;
            }
        }
    } else {
        bool withQuery = query && *query;
        request.requestLine = std::string("GET ") + scriptName + pathInfo + (withQuery ? "?" : "") +
                              (withQuery ? query : "") + " " + protocol;
    }
    logPlover("INFO", "requestLine = %s", request.requestLine->c_str());

    PVTransactionFailure failure = PVTransactionFailure::none;
    PV_response* response =
        TransactionWithAutoStart(version ? version->c_str() : nullptr, applicationName.c_str(), instance,
                                 host ? host->c_str() : nullptr, documentRoot.c_str(), PVGatewayTimeout, &request,
                                 &failure, registry);
    if (!response || !writeResponse(out, *response)) PVWriteErrorPage(out, statusOf(failure), kNoResponse);
    PV_response_free(response);
    return 0;
}
