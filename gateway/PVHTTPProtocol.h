// The gateway's side of the wire protocol: one request written to an application instance and
// one response read back, over one TCP connection, in an HTTP/1.0-like text format.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "PVF/Adaptor/PVCGIRequest.h"
#include "gateway/PVHeaderTable.h"

// Limits on outside input: the gateway never buffers more than this, whatever a peer claims
// (requests: PVMaxRequestContent, which the host's FastCGI responder shares).
inline constexpr long PVMaxResponseContent = 256L * 1024 * 1024;
// The request line, header lines and the empty line go out in one write of at most this size.
inline constexpr size_t PVRequestHeadLimit = 8095;
// Lines of a response are read in pieces of at most this many bytes.
inline constexpr size_t PVResponseLineLimit = 1023;

struct PV_request {
    std::optional<std::string> requestLine;
    PVHeaderTable headers;
    std::optional<std::string> content;  // none is not the same as empty
    // Set by whoever wants an auto-started child to close a descriptor; the front end leaves
    // them zero.
    int closeInChild = 0;
    int descriptorToClose = 0;
};

struct PV_response {
    std::string statusLine;  // protocol, code and reason separated by blanks
    PVHeaderTable headers;
    std::optional<std::string> content;  // what actually arrived, never more
};

void PV_request_free(PV_request* request);
void PV_response_free(PV_response* response);

// The decimal value of a header or CGI text with C conversion rules (leading blanks, sign,
// digits, anything after ignored), clamped to the range of long; 0 when there are no digits.
long PVDecimalValue(const char* text);
inline long PVDecimalValue(const std::string& text) { return PVDecimalValue(text.c_str()); }

// Writes the request. A GET whose URL carries a query goes out as a POST whose content is the
// query. Every request carries a content-length. 0, or -1 when the request is refused (nothing
// is written then).
int PVHTTPRequestSend(FILE* stream, PV_request* request);

// Reads a response; nullptr when not even a status line arrived, or when its content would
// exceed PVMaxResponseContent.
PV_response* PVHTTPResponseReceive(FILE* stream);

// Reads one line of at most `size - 1` bytes (a longer line is cut, its remainder is the next
// line) and removes all trailing CR and LF. false at the end of the stream.
bool PVReadLine(FILE* stream, char* buffer, size_t size);
