/*
 * Rewrites the request line so that its instance designation names the instance chosen to answer
 * it. The protocol after the last blank is cut off first, and for a GET line the query after the
 * first "?" too; the URL between the first blank and that point is then parsed. The line is
 * rebuilt from the prefix up to the application name, the new designation, the page or sender
 * tail, the query and the protocol. A missing request line, fewer than two blanks, or a URL with
 * no application name leaves the request as it was.
 */
#include "gateway/PVURLRewrite.h"

#include <cstdio>
#include <optional>
#include <string>

#include "PVF/Adaptor/PVURLParser.h"

void PVReformatURL(const char* applicationName, int applicationNumber, const char* hostName, PV_request* request) {
    if (!request->requestLine) return;
    std::string line = *request->requestLine;
    size_t lastBlank = line.rfind(' ');
    size_t firstBlank = line.find(' ');
    // A line with no blank, or with a single one such as "GET /x", has no separate protocol and
    // stays as it is.
    if (lastBlank == std::string::npos || firstBlank == lastBlank) return;
    std::string protocol = line.substr(lastBlank + 1);
    line.resize(lastBlank);
    std::optional<std::string> query;
    if (line.compare(0, 3, "GET") == 0) {
        // The query starts at the first "?": a query may itself hold "?", and cutting at the
        // last one would hand the start of the query to the URL parser and lose it.
        if (size_t mark = line.find('?', firstBlank + 1); mark != std::string::npos) {
            query = line.substr(mark + 1);
            line.resize(mark);
        }
    }
    const char* text = line.c_str();
    const char* url = text + firstBlank + 1;
    PVURLComponents parsed;
    PVParseURL(&parsed, url);
    if (!parsed.applicationName.present()) return;

    char designation[2048];
    if (applicationNumber == -1)
        std::snprintf(designation, sizeof designation, "%s@%s", applicationName, hostName);
    else
        std::snprintf(designation, sizeof designation, "%s:%d@%s", applicationName, applicationNumber, hostName);

    // The parsed components point into line's own buffer, so this length is everything before the
    // designation, e.g. "GET /prefix/".
    std::string rewritten(text, size_t(parsed.applicationName.start - text));
    rewritten += designation;
    const char* urlEnd = text + line.size();
    // A page takes precedence over a sender; either tail runs to the end of the cut line, so
    // anything after it is kept.
    if (parsed.pageName.present()) {
        rewritten.append("/").append(parsed.pageName.start, urlEnd);
    } else if (parsed.senderID.present()) {
        rewritten.append("$").append(parsed.senderID.start, urlEnd);
    }
    if (query) rewritten.append("?").append(*query);
    rewritten.append(" ").append(protocol);
    request->requestLine = std::move(rewritten);
}
