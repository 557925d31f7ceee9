/*
 * Splits a request URL into its pieces, and writes a URL back from pieces. PVParseURL reads the
 * prefix and version from the left, then takes sender, state, page, host, instance number and name
 * off the right end of the remainder, each step pulling the end pointer in. Before each step it
 * sets the status it will return if that step fails, so an early return names the failing piece
 * and keeps the pieces already taken. PVURLWrite appends the pieces in grammar order.
 */
#include "PVF/Adaptor/PVURLParser.h"

#include <cstring>

namespace {

constexpr char kMarker[] = "/Plover";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;

bool isDelimiter(char c) { return c == '/' || c == '@' || c == ':'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The nearest '/', '@' or ':' in [begin, end), searching backwards; nullptr when there is none.
const char* lastDelimiter(const char* begin, const char* end) {
    for (const char* p = end; p > begin;) {
        --p;
        if (isDelimiter(*p)) return p;
    }
    return nullptr;
}

PVURLPiece piece(const char* begin, const char* end) { return PVURLPiece{begin, size_t(end - begin)}; }

// The first /Plover that is not itself the tail of a "//Plover".
const char* findMarker(const char* text) {
    const char* from = text;
    while (const char* hit = std::strstr(from, kMarker)) {
        // A hit right after another '/' is skipped, so "//Plover" (as after a scheme) never marks
        // the prefix; the search resumes one byte further on.
        if (hit == text || hit[-1] != '/') return hit;
        from = hit + 1;
    }
    return nullptr;
}

bool validState(const char* begin, const char* end) {
    int dots = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '.') {
            if (++dots > 2 || p + 1 >= end || !isDigit(p[1])) return false;
        } else if (!isDigit(*p)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t PVParseURL(PVURLComponents* r, const char* text) {
    *r = PVURLComponents{};
    r->status = PVURLNoText;
    if (!text) return r->status;
    const char* const end = text + std::strlen(text);
    r->url = piece(text, end);

    r->status = PVURLBadPrefix;
    const char* marker = findMarker(text);
    if (!marker) return r->status;
    const char* prefixEnd = marker + kMarkerLength;
    if (std::strncmp(prefixEnd, ".exe", 4) == 0) prefixEnd += 4;
    r->prefix = piece(text, prefixEnd);

    r->status = PVURLBadVersion;
    const char* p = prefixEnd;
    while (p < end && !isDelimiter(*p)) ++p;
    // The version runs from the marker to the first delimiter, which must be '/': "/Plover-4/App"
    // gives version "4", while "/Plover-/App" and "/Plover@x/App" fail.
    if (p == end || *p != '/') return r->status;
    if (p != prefixEnd) {
        if (*prefixEnd != '-' || p - prefixEnd < 2) return r->status;
        r->version = piece(prefixEnd + 1, p);
    }
    // The rest [rb, re) shrinks from the right as pieces are taken off its end.
    const char* const rb = p + 1;
    const char* re = end;

    r->status = PVURLBadSenderID;
    // The last '$' starts the sender, which runs to the true end of the text; nothing here can
    // fail, so status 9 is never returned.
    for (const char* q = re; q > rb;) {
        if (*--q == '$') {
            r->senderID = piece(q + 1, end);
            re = q;
            break;
        }
    }

    r->status = PVURLBadStateID;
    const char* stateColon = nullptr;
    const char* stateEnd = re;
    // A trailing ':' part is set aside before it is known whether a page precedes it; in
    // "App:3@h/Main.pv:12.1" that part is "12.1".
    if (const char* d = lastDelimiter(rb, re); d && *d == ':') {
        stateColon = d;
        re = d;
    }

    r->status = PVURLBadPageName;
    if (re - rb >= 3 && std::memcmp(re - 3, ".pv", 3) == 0) {
        const char* d = lastDelimiter(rb, re - 3);
        if (d && *d == '/') {
            r->pageName = piece(d + 1, re - 3);
            re = d;
        }
    }

    r->status = PVURLBadStateID;
    // In "App:3" there is no page, so re goes back to stateEnd and ":3" is read below as the
    // instance number.
    if (stateColon) {
        if (!r->pageName.present()) {
            // Without a page the colon part is an instance number, not a state.
            re = stateEnd;
        } else {
            r->stateID = piece(stateColon + 1, stateEnd);
            if (!validState(stateColon + 1, stateEnd)) return r->status;
        }
    }

    r->status = PVURLBadApplicationHost;
    // An '@' with nothing after it leaves a present but empty host and fails.
    if (const char* d = lastDelimiter(rb, re); d && *d == '@') {
        r->applicationHost = piece(d + 1, re);
        if (d + 1 == re) return r->status;
        re = d;
    }

    r->status = PVURLBadApplicationNumber;
    if (const char* d = lastDelimiter(rb, re); d && *d == ':') {
        r->applicationNumber = piece(d + 1, re);
        if (d + 1 == re) return r->status;
        for (const char* q = d + 1; q < re; ++q)
            if (!isDigit(*q)) return r->status;
        re = d;
    }

    r->status = PVURLBadApplicationName;
    r->applicationName = piece(rb, re);
    if (rb == re) return r->status;
    // Any '@' or ':' left in the name fails: in "a:b:3" the instance is 3 and the name "a:b" is
    // refused; a '/' is allowed.
    for (const char* q = rb; q < re; ++q)
        if (*q == '@' || *q == ':') return r->status;
    // One trailing slash is dropped only for a bare name: "/Plover/App/" names "App", while
    // "/Plover/App/:3" keeps it.
    if (re[-1] == '/' && re - rb > 1 && !r->applicationNumber.present() && !r->applicationHost.present() &&
        !r->pageName.present() && !r->senderID.present())
        r->applicationName.length -= 1;

    r->status = PVURLValid;
    return r->status;
}

// Adds the delimiters '-', ':', '@', '/', ".pv" and '$' itself, so the pieces are given without
// them.
std::string PVURLWrite(const PVURLParts& parts) {
    std::string url;
    if (parts.prefix) url += *parts.prefix;
    if (parts.version) url.append("-").append(*parts.version);
    url.append("/").append(parts.applicationName);
    if (parts.applicationNumber) url.append(":").append(*parts.applicationNumber);
    if (parts.applicationHost) url.append("@").append(*parts.applicationHost);
    if (parts.pageName) {
        url.append("/").append(*parts.pageName).append(".pv");
        if (parts.stateID) url.append(":").append(*parts.stateID);
    }
    if (parts.senderID) url.append("$").append(*parts.senderID);
    return url;
}
