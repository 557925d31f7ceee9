#include "gateway/PVCGIFrontEnd.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVURLParser.h"
#include "gateway/PVHTTPProtocol.h"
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

// Writes the response in CGI form; false (nothing written) when the status line carries no code.
bool writeResponse(FILE* out, const PV_response& response) {
    char protocol[256] = {0};
    char reason[256] = {0};
    int code = 0;
    // Only the first word of the reason is relayed.
    if (std::sscanf(response.statusLine.c_str(), "%255s %d %255s", protocol, &code, reason) < 2) return false;
    std::fprintf(out, "%s: %d %s\n", "Status", code, reason);
    response.headers.forEach([&](const std::string& name, const std::string& value) {
        std::fprintf(out, "%s: %s\n", name.c_str(), value.c_str());
    });
    std::fputs("\n", out);
    if (const std::string* length = response.headers.findValue("content-length")) {
        long n = PVDecimalValue(*length);
        // Never more than actually arrived, whatever the header claims.
        if (n > 0 && response.content)
            std::fwrite(response.content->data(), 1, std::min(size_t(n), response.content->size()), out);
    }
    std::fflush(out);
    return true;
}

}  // namespace

void PVWriteErrorPage(FILE* out, const char* message) {
    std::fprintf(out, "Content-Type: text/html\n\n<html><body><strong>%s</strong></body></html>\n", message);
    std::fflush(out);
}

int PVGatewayMain(FILE* in, FILE* out, FILE* err) {
    int method = methodCode(std::getenv("REQUEST_METHOD"));
    if (method == -2) {
        std::fputs("Exiting : Plover is a cgi program that should only be started by an http server.\n", err);
        return 0;
    }
    if (method != 0 && method != 1) {
        PVWriteErrorPage(out, "Unknown HTTP method, or HTTP PUT or HEAD method not supported.");
        return 0;
    }

    const char* pathInfo = std::getenv("PATH_INFO");
    if (!pathInfo) {
        PVWriteErrorPage(out, "No application name and other arguments in URL, or path_info too long");
        return 0;
    }
    const char* protocol = std::getenv("SERVER_PROTOCOL");
    if (!protocol) {
        PVWriteErrorPage(out, "Cannot determine server protocol from CGI");
        return 0;
    }
    const char* scriptName = std::getenv("SCRIPT_NAME");
    if (!scriptName) {
        PVWriteErrorPage(out, "Cannot determine script name from CGI");
        return 0;
    }
    logPlover("INFO", "script_name = %s\n\tserver_protocol = %s\n\tpath_info = %s", scriptName, protocol, pathInfo);

    const std::string url = std::string(scriptName) + pathInfo;
    PVURLComponents parsed;
    if (int status = PVParseURL(&parsed, url.c_str()); status != 0) {
        PVWriteErrorPage(out, status > 0 && status <= 9 ? kURLMessages[status] : "Invalid URL");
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
        PVWriteErrorPage(out, "Cannot obtain the name of the application being requested, or the application name is too long");
        return 0;
    }

    const char* translated = std::getenv("PATH_TRANSLATED");
    std::string documentRoot;
    {
        size_t infoLength = std::strlen(pathInfo);
        size_t translatedLength = translated ? std::strlen(translated) : 0;
        if (!translated || translatedLength <= infoLength ||
            std::strcmp(translated + translatedLength - infoLength, pathInfo) != 0 ||
            translatedLength - infoLength >= PVDocumentRootLimit) {
            PVWriteErrorPage(out, "Cannot obtain the document root of the web server.");
            return 0;
        }
        documentRoot.assign(translated, translatedLength - infoLength);
    }
    logPlover("INFO", "Plover Version = %s\n\tAppName = %s\n\tInstance = %d\n\tHostName = %s\n\tdocumentRoot = %s",
              version ? version->c_str() : "NONE", applicationName.c_str(), instance,
              host ? host->c_str() : "NONE", documentRoot.c_str());

    PV_request request;
    request.headers.insert("x-plover-documentroot", documentRoot);
    for (const HeaderSource& source : kHeaderSources)
        if (const char* value = std::getenv(source.variable)) request.headers.insert(source.header, value);

    if (method == 1) {
        request.requestLine = std::string("POST ") + scriptName + pathInfo + " " + protocol;
        if (const char* length = std::getenv("CONTENT_LENGTH")) {
            long n = PVDecimalValue(length);
            if (n > PVMaxRequestContent) {
                logPlover("WARN", "-- Plover : CONTENT_LENGTH %ld exceeds the limit of %ld bytes", n,
                          PVMaxRequestContent);
                PVWriteErrorPage(out, "Request content too large");
                return 0;
            }
            if (n >= 0) request.content = readContent(in, n);
        }
    } else {
        const char* query = std::getenv("QUERY_STRING");
        bool withQuery = query && *query;
        request.requestLine = std::string("GET ") + scriptName + pathInfo + (withQuery ? "?" : "") +
                              (withQuery ? query : "") + " " + protocol;
    }
    logPlover("INFO", "requestLine = %s", request.requestLine->c_str());

    PV_response* response =
        TransactionWithAutoStart(version ? version->c_str() : nullptr, applicationName.c_str(), instance,
                                 host ? host->c_str() : nullptr, documentRoot.c_str(), PVGatewayTimeout, &request);
    if (!response || !writeResponse(out, *response)) {
        if (response) logPlover("WARN", "-- Plover : malformed status line \"%s\"", response->statusLine.c_str());
        PVWriteErrorPage(out, "Did not receive any response from application.");
    }
    PV_response_free(response);
    return 0;
}
