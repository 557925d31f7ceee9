// URLs from templates: reading, writing back, and completion against a parsed base.
#include <cstddef>
#include <cstdint>

#include "PVF/HTMLElement/PVURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KSRef<KSString> text = KSString::stringWith8Bit(std::string_view(reinterpret_cast<const char*>(data), size));
    KSRef<PVURL> url = PVURL::urlWithString(text.get());
    url->stringValue();
    url->isRelativeURL();
    // Parsed on the first input only and kept, so every input is completed against the same base.
    static KSRef<PVURL> base = PVURL::urlWithString(KSStr("http://h:81/docs/Shop").get());
    url->completeWithBaseURL(base.get())->stringValue();
    // The reverse as well: the input serves as the base for the fixed URL; the result is dropped,
    // since only a crash matters.
    base->completeWithBaseURL(url.get());
    url->description();
    return 0;
}
