// The URL grammar reads text that any browser can send; every piece must stay inside the text
// and a valid parse must survive writing and re-reading.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PVF/Adaptor/PVURLParser.h"

namespace {

void checkPiece(const PVURLPiece& p, const std::string& text) {
    if (!p.present()) {
        if (p.length != 0) std::abort();
        return;
    }
    if (p.start < text.data() || p.start + p.length > text.data() + text.size()) std::abort();
}

std::optional<std::string_view> opt(const PVURLPiece& p) {
    return p.present() ? std::optional<std::string_view>(p.view()) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the parser reads a NUL-terminated string
    PVURLComponents r;
    int32_t status = PVParseURL(&r, text.c_str());
    if (status < 0 || status > 9 || status == 7 || status == 9 || status != r.status) std::abort();
    for (const PVURLPiece* p : {&r.url, &r.prefix, &r.version, &r.applicationName, &r.applicationNumber,
                                &r.applicationHost, &r.pageName, &r.stateID, &r.senderID})
        checkPiece(*p, text);
    if (status != 0) return 0;
    // Re-writing is exact only for names without '$' (the sender's delimiter) and not ending in
    // '/' (a lone trailing slash is dropped again on re-reading); a name ending in ".pv" after a
    // '/' reads back as a page when no page follows it.
    std::string_view name = r.applicationName.view();
    if (name.find('$') != std::string_view::npos || name.back() == '/') return 0;
    if (!r.pageName.present() && name.size() >= 3 && name.substr(name.size() - 3) == ".pv") return 0;
    PVURLParts parts{opt(r.prefix), opt(r.version), r.applicationName.view(), opt(r.applicationNumber),
                     opt(r.applicationHost), opt(r.pageName), opt(r.stateID), opt(r.senderID)};
    std::string again = PVURLWrite(parts);
    PVURLComponents r2;
    if (PVParseURL(&r2, again.c_str()) != 0) std::abort();
    if (r2.applicationName.view() != r.applicationName.view() || r2.pageName.view() != r.pageName.view() ||
        r2.senderID.view() != r.senderID.view() || r2.stateID.view() != r.stateID.view() ||
        r2.applicationHost.view() != r.applicationHost.view() ||
        r2.applicationNumber.view() != r.applicationNumber.view())
        std::abort();
    return 0;
}
