// Decoders of every string encoding on arbitrary bytes, and the formatter on arbitrary format
// text. The first byte picks the encoding; decoded text that re-encodes must decode back to
// the same characters. A format either produces text or raises KSException.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/Foundation.h"
#include "foundation/KSEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    KSStringEncoding encoding = data[0] % 10;

    if (auto chars = KSDecodeBytes(bytes, encoding)) {
        if (auto again = KSEncodeCharacters(*chars, encoding)) {
            auto back = KSDecodeBytes(*again, encoding);
            if (!back || *back != *chars) std::abort();
        }
        // Lossy encoding never refuses.
        if (!KSEncodeCharacters(*chars, encoding, true)) std::abort();
    }
    // The lenient UTF-8 reader accepts everything; its output is always valid UTF-8 again.
    std::string utf8 = KSUTF16ToUTF8(KSUTF8ToUTF16(bytes));
    if (!KSUTF8ToUTF16Strict(utf8)) std::abort();

    // Widths and precisions stay small so each run is quick; the bounds on large ones are
    // covered by the tests.
    size_t digits = 0, longestDigits = 0;
    for (char c : bytes) {
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        longestDigits = std::max(longestDigits, digits);
    }
    if (data[0] >= 0xF0 && bytes.size() < 256 && longestDigits <= 3) {
        auto object = KSStr("obj");
        try {
            auto s = KSString::format(std::string(bytes).c_str(), 42, "text", object, 2.5, -7LL);
            (void)s;
        } catch (const KSException&) {
        }
    }
    return 0;
}
