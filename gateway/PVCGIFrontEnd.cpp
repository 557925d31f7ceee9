/*
 * Serves one CGI request: reads it from the CGI variables and input, counts it against its
 * application's share of workers when one is given, passes it to an instance through
 * TransactionWithAutoStart, and writes the answer back in CGI form or an error page in its place.
 * PVGatewayHandle returns 0 on each of its paths. PVGatewayMain takes the variables from the
 * environment and uses a registry of its own with no share.
 */
#include "gateway/PVCGIFrontEnd.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVCGIRequest.h"
#include "gateway/PVApplicationShare.h"
#include "gateway/PVHTTPProtocol.h"
#include "gateway/PVServerTmpConfig.h"
#include "gateway/PVTransaction.h"

namespace {

constexpr const char kNoResponse[] = "Did not receive any response from application.";

// A transaction that ended without one of these failures, or whose response could not be written,
// gives 502: the gateway got no usable answer.
int statusOf(PVTransactionFailure failure) {
    switch (failure) {
    case PVTransactionFailure::unknownApplication: return 404;
    case PVTransactionFailure::unavailable: return 503;
    case PVTransactionFailure::internal: return 500;
    default: return 502;
    }
}

// The status line's code: a decimal of three digits; -1 when there is none. Its reason is the
// instance's own word; the browser is given the standard phrase of the code instead.
int statusCode(const std::string& statusLine) {
    char protocol[256] = {0};
    char code[8] = {0};
    // Reads the first two words of the line, so "HTTP/1.1 200 OK" gives the code "200"; a word of
    // eight or more characters is cut to seven and then fails the length test.
    if (std::sscanf(statusLine.c_str(), "%255s %7s", protocol, code) < 2) return -1;
    // Exactly three digits with the first not zero, so the code lies from 100 to 999: "099" and
    // "20x" both give -1.
    if (std::strlen(code) != 3 || !std::isdigit((unsigned char)code[0]) || code[0] == '0' ||
        !std::isdigit((unsigned char)code[1]) || !std::isdigit((unsigned char)code[2]))
        return -1;
    return std::atoi(code);
}

// Writes the response in CGI form, without its content for a HEAD request (its headers still
// say how long it is); false (nothing written) when it is unusable: no status code, or less
// content than its content-length announced (a cut page must not pass for a whole one).
bool writeResponse(FILE* out, const PV_response& response, bool withContent) {
    int code = statusCode(response.statusLine);
    if (code < 0) {
        logPlover("WARN", "-- Plover : malformed status line \"%s\"", response.statusLine.c_str());
        return false;
    }
    long length = 0;
    if (const std::string* header = response.headers.findValue("content-length")) length = PVDecimalValue(*header);
    size_t arrived = response.content ? response.content->size() : 0;
    // More content than announced passes, and only the announced bytes are written: 15 bytes
    // arrived for a length of 10 writes 10.
    if (length > 0 && arrived < size_t(length)) {
        logPlover("WARN", "-- Plover : answer cut short: %zu of %ld bytes of content arrived", arrived, length);
        return false;
    }
    std::fprintf(out, "%s: %d %s\n", "Status", code, PVReasonPhrase(code));
    response.headers.forEach([&](const std::string& name, const std::string& value) {
        std::fprintf(out, "%s: %s\n", name.c_str(), value.c_str());
    });
    std::fputs("\n", out);
    // When length is positive here, content is not null, because absent content would have counted
    // as 0 bytes and been refused above.
    if (length > 0 && withContent) std::fwrite(response.content->data(), 1, size_t(length), out);
    std::fflush(out);
    return true;
}

}  // namespace

void PVWriteErrorPage(FILE* out, int status, const char* message) {
    std::fprintf(out, "Status: %d %s\n", status, PVReasonPhrase(status));
    if (status == 405) std::fprintf(out, "Allow: %s\n", PVAllowedMethods);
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
    PVCGIRequest asked;
    std::string refusal;
    // A negative status means there is no CGI request at all; a positive one is an HTTP status to
    // refuse with, its text in refusal.
    if (int status = PVReadCGIRequest(variables, in, &asked, &refusal); status != 0) {
        if (status < 0)
            std::fputs("Exiting : Plover is a cgi program that should only be started by an http server.\n", err);
        else
            PVWriteErrorPage(out, status, refusal.c_str());
        return 0;
    }

    if (share && !share->enter(asked.applicationName)) {
        logPlover("WARN", "-- Plover : %s already has %d requests in progress, its share of the workers; refused",
                  asked.applicationName.c_str(), share->limit());
        PVWriteErrorPage(out, 503, PVShareExceededMessage);
        return 0;
    }
    // Made only after enter succeeded, so a refused request is never counted out; its destructor
    // counts this one out on every later return or exception. It refers to asked's name, which is
    // declared first and so outlives it.
    struct Left {
        PVApplicationShare* share;
        const std::string& application;
        ~Left() {
            if (share) share->leave(application);
        }
    } left{share, asked.applicationName};
    PV_request request;
    request.requestLine = asked.requestLine;
    for (const auto& [name, value] : asked.headers) request.headers.insert(name, value);
    request.content = std::move(asked.content);
    const char* version = asked.version ? asked.version->c_str() : nullptr;
    const char* host = asked.applicationHost ? asked.applicationHost->c_str() : nullptr;

    PVTransactionFailure failure = PVTransactionFailure::none;
    PV_response* response =
        TransactionWithAutoStart(version, asked.applicationName.c_str(), asked.applicationNumber, host,
                                 asked.documentRoot.c_str(), PVGatewayTimeout, &request, &failure, registry);
    if (!response || !writeResponse(out, *response, !asked.isHead)) PVWriteErrorPage(out, statusOf(failure), kNoResponse);
    PV_response_free(response);
    return 0;
}
