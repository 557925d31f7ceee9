// The method line and URL of a request: method-line parser, URL wrapper, request creation and
// the URL writer on what was read.
#include <cstddef>
#include <cstdint>

#include "PVF/Element/PVRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSRef<KSString> line = KSString::stringWith8Bit(std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        KSRef<KSString> method, url, version;
        PVRequest::parseMethodLineForMethodUrlVersion(line.get(), &method, &url, &version);
        KSRef<KSString> pieces[8];
        PVRequest::parseURLForPrefixPloverVersionApplicationNameApplicationNumberApplicationHostPageNameStateIDSenderID(
            url.get(), &pieces[0], &pieces[1], &pieces[2], &pieces[3], &pieces[4], &pieces[5], &pieces[6], &pieces[7]);
        KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            line.get(), nullptr, nullptr, nullptr, nullptr);
        request->url();
        request->urlApplicationNumber();
    } catch (const KSException&) {
    }
    return 0;
}
