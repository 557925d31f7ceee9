// Property-list text from outside (page state fields, files): the reader must refuse or
// accept without crashing, and whatever it accepts must survive a write and a second read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Foundation.h"

// The reader logs every syntax error on standard error; run with -close_fd_mask=2 to keep
// libFuzzer's own report readable.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    text.reserve(size / 2 + 1);
    // Half the inputs as 8-bit text, half as 16-bit characters, so wide characters are reached.
    if (size && (data[0] & 1)) {
        for (size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    } else {
        for (size_t i = size ? 1 : 0; i < size; ++i) text.push_back(data[i]);
    }
    KSRef<KSObject> value = KSStr(text)->propertyList();
    if (!value) return 0;
    KSRef<KSString> written;
    if (auto* s = KSString::asString(value.get()))
        written = s->stringRepresentation();
    else
        written = value->description();
    KSRef<KSObject> again = written->propertyList();
    if (!again || !again->isEqual(value.get())) {
        fprintf(stdout, "round trip failed: %s\n", written->UTF8String().c_str());
        fflush(stdout);
        abort();
    }
    return 0;
}
