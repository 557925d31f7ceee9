// URL-encoded form content: unescaping and decoding into the form-values dictionary, in the
// default encoding and in UTF-8 (where decoding can fail).
#include <cstddef>
#include <cstdint>
#include <string>

#include "PVF/Element/PVRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string bytes(content);
    PVRequest::unescapeFormBytes(bytes);
    if (bytes.size() > content.size()) __builtin_trap();
    try {
        PVRequest::parseURLEncodedFormContent(content, KSISOLatin1StringEncoding);
        PVRequest::parseURLEncodedFormContent(content, KSUTF8StringEncoding);
    } catch (const KSException&) {
    }
    return 0;
}
