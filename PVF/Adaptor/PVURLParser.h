// The request URL grammar, shared byte for byte by the gateway (to choose the application and
// instance) and the host (inside PVRequest). Plain functions over plain records: no allocation,
// no dependency on the foundation.
//
//   prefix ending in /Plover or /Plover.exe, [-version], /, name, [:instance], [@host],
//   [/page.pv [:state]], [$sender]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One piece of a parsed URL, pointing into the parsed text. An absent piece has start == nullptr;
// a piece that is present but empty has a start and length 0.
struct PVURLPiece {
    const char* start = nullptr;
    size_t length = 0;

    bool present() const { return start != nullptr; }
    std::string_view view() const { return start ? std::string_view(start, length) : std::string_view(); }
};

// Status codes, in the order in which the pieces are checked. 7 and 9 are never produced by the
// parser; they exist so that every piece has a code.
enum PVURLStatus : int32_t {
    PVURLValid = 0,
    PVURLNoText = 1,
    PVURLBadPrefix = 2,
    PVURLBadVersion = 3,
    PVURLBadApplicationName = 4,
    PVURLBadApplicationNumber = 5,
    PVURLBadApplicationHost = 6,
    PVURLBadPageName = 7,
    PVURLBadStateID = 8,
    PVURLBadSenderID = 9,
};

struct PVURLComponents {
    int32_t status = PVURLNoText;
    PVURLPiece url;
    PVURLPiece prefix;       // includes the /Plover or /Plover.exe marker
    PVURLPiece version;      // without the '-'
    PVURLPiece applicationName;
    PVURLPiece applicationNumber;
    PVURLPiece applicationHost;
    PVURLPiece pageName;     // without '/' and ".pv"
    PVURLPiece stateID;
    PVURLPiece senderID;
};

// Parses a NUL-terminated URL. Fills `result` (status plus every piece found before parsing
// stopped) and returns the status. `text` may be null (status 1).
int32_t PVParseURL(PVURLComponents* result, const char* text);

// Pieces for the URL writer; an empty optional is an absent piece.
struct PVURLParts {
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> version;
    std::string_view applicationName;
    std::optional<std::string_view> applicationNumber;
    std::optional<std::string_view> applicationHost;
    std::optional<std::string_view> pageName;
    std::optional<std::string_view> stateID;  // written only together with a page
    std::optional<std::string_view> senderID;
};

// Builds a URL from its pieces; the inverse of PVParseURL for pieces that obey the grammar.
std::string PVURLWrite(const PVURLParts& parts);
