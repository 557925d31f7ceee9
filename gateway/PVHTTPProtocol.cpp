/*
 * Writes one request to an application instance and reads its response back over a stdio stream,
 * in a line-oriented HTTP/1.0-like format. PVHTTPRequestSend checks the content against
 * content-length, turns a GET with a query into a form POST, and then writes the head and the
 * content, flushing after each. PVHTTPResponseReceive reads the status and header lines with
 * PVReadLine, lower-cases header names so that the case-sensitive PVHeaderTable lookups match, and
 * reads at most content-length bytes.
 */
#include "gateway/PVHTTPProtocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "PVF/Adaptor/PVLog.h"

void PV_request_free(PV_request* request) { delete request; }
void PV_response_free(PV_response* response) { delete response; }

long PVDecimalValue(const char* text) {
    if (!text) return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    // strtol already clamps to LONG_MIN/LONG_MAX on overflow, which is what a bound check wants.
    return value;
}

bool PVReadLine(FILE* stream, char* buffer, size_t size) {
    if (!std::fgets(buffer, int(size), stream)) return false;
    // Strips every trailing CR and LF, so "\r\n" and "\n" endings both leave the bare text, and a
    // blank line becomes empty.
    size_t n = std::strlen(buffer);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = '\0';
    return true;
}

int PVHTTPRequestSend(FILE* stream, PV_request* request) {
    const std::string* lengthHeader = request->headers.findValue("content-length");
    long size = lengthHeader ? PVDecimalValue(*lengthHeader) : 0;
    if (lengthHeader && size != 0 && !request->content) {
        logPlover("WARN", "-- PVHTTPRequestSend: Error : content-length non nul but no content");
        return -1;
    }
    if (!request->requestLine) {
        logPlover("WARN", "-- PVHTTPRequestSend: Error : No request line !");
        return -1;
    }

    // A GET's query becomes the content of a POST, so that the host reads form values from
    // content only. The whole line is examined: cutting it would lose the query's tail and the
    // protocol with it.
    const std::string& line = *request->requestLine;
    std::string sentLine = line;
    const std::string* content = request->content ? &*request->content : nullptr;
    std::string query;
    bool converted = false;
    // Example: "GET /a?x=1 HTTP/1.0" has mark 6 and blank 10, so query is "x=1", url is " /a" with
    // its leading blank kept, and the line sent is "POST /a HTTP/1.0" with content-length 3.
    size_t mark = line.size() >= 5 ? line.find('?', 4) : std::string::npos;
    if (line.compare(0, 3, "GET") == 0 && mark != std::string::npos) {
        size_t blank = line.find(' ', mark + 1);
        query = line.substr(mark + 1, blank == std::string::npos ? std::string::npos : blank - mark - 1);
        std::string version = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        std::string url = line.substr(3, mark - 3);
        sentLine = "POST" + url + " " + version;
        content = &query;
        size = long(query.size());
        // This replaces any content-type the GET carried, and the query's size overrides any
        // content-length it had.
        request->headers.set("content-type", "application/x-www-form-urlencoded");
        logPlover("INFO", "-- PVHTTPRequestSend: requestLine: POST%s %s", url.c_str(), version.c_str());
        converted = true;
    }
    // The request is refused before anything is written when the length is negative or larger than
    // the content. A length smaller than the content sends only that many leading bytes.
    if (size < 0 || (size > 0 && (!content || size_t(size) > content->size()))) {
        logPlover("WARN", "-- PVHTTPRequestSend: Error : content-length %ld does not match the content", size);
        return -1;
    }
    // A content-length the caller gave is kept unless the query replaced the content. Any other
    // request gets one, "0" when there is no content.
    if (!lengthHeader || converted) request->headers.set("content-length", std::to_string(size));

    std::string head = sentLine;
    head += '\n';
    request->headers.forEach([&](const std::string& name, const std::string& value) {
        head.append(name).append(": ").append(value).append("\n");
        logPlover("INFO", "-- PVHTTPRequestSend: %s: %s", name.c_str(), value.c_str());
    });
    head += '\n';
    if (head.size() > PVRequestHeadLimit) {
        logPlover("WARN", "-- PVHTTPRequestSend: Error : request head of %zu bytes exceeds %zu bytes", head.size(),
                  PVRequestHeadLimit);
        return -1;
    }
    if (std::fwrite(head.data(), 1, head.size(), stream) != head.size() || std::fflush(stream) != 0) return -1;
    if (size > 0) {
        if (std::fwrite(content->data(), 1, size_t(size), stream) != size_t(size) || std::fflush(stream) != 0)
            return -1;
    }
    return 0;
}

PV_response* PVHTTPResponseReceive(FILE* stream) {
    logPlover("INFO", "-- PVHTTPResponseReceive: Receiveresponse.");
    char line[PVResponseLineLimit + 1];
    if (!PVReadLine(stream, line, sizeof line)) return nullptr;
    logPlover("INFO", "-- PVHTTPResponseReceive: status %s", line);
    auto* response = new PV_response{line, PVHeaderTable(30), std::nullopt};

    // Headers run until an empty line or the end of the stream, and lines without a colon are
    // dropped.
    while (PVReadLine(stream, line, sizeof line) && line[0] != '\0') {
        char* colon = std::strchr(line, ':');
        if (!colon) continue;
        // Only the name is lower-cased, and only ASCII letters, so findValue("content-length")
        // matches however the peer spelled it while the value keeps its case.
        for (char* p = line; p < colon; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
        char* value = colon + 1;
        while (*value && std::strchr(" \t\n\v\f\r", *value)) ++value;
        std::string name(line, size_t(colon - line));
        logPlover("INFO", "-- PVHTTPResponseReceive: %s: %s", name.c_str(), value);
        response->headers.insert(std::move(name), value);
    }

    if (const std::string* lengthHeader = response->headers.findValue("content-length")) {
        long n = PVDecimalValue(*lengthHeader);
        logPlover("INFO", "-- PVHTTPResponseReceive: content length: %ld", n);
        if (n > PVMaxResponseContent) {
            logPlover("WARN", "-- PVHTTPResponseReceive: content length %ld exceeds the limit of %ld bytes", n,
                      PVMaxResponseContent);
            PV_response_free(response);
            return nullptr;
        }
        // Grow with what actually arrives, so a length that lies costs nothing.
        std::string content;
        char chunk[65536];
        // Reads in pieces of at most 64 KiB until n bytes have arrived or fread returns 0. For n =
        // 100000 that is 65536 bytes, then 34464.
        while (n > long(content.size())) {
            size_t want = std::min(sizeof chunk, size_t(n - long(content.size())));
            size_t got = std::fread(chunk, 1, want, stream);
            if (got == 0) break;
            content.append(chunk, got);
        }
        // With the header present, content is set even when fewer bytes or none arrived. Without
        // the header it stays nullopt.
        response->content = std::move(content);
    } else {
        logPlover("INFO", "-- PVHTTPResponseReceive: no content length header received.");
    }
    return response;
}
