// The gateway reads an instance's response: status line, header lines, content of the claimed
// length. Whatever arrives, it must stay within its line and content bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "gateway/PVHTTPProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* stream = ::fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream) return 0;
    PV_response* response = PVHTTPResponseReceive(stream);
    if (response) {
        if (response->statusLine.size() > PVResponseLineLimit) std::abort();
        if (response->content && response->content->size() > size) std::abort();
        response->headers.forEach([](const std::string& name, const std::string&) {
            for (char c : name)
                if (c >= 'A' && c <= 'Z') std::abort();
        });
        PV_response_free(response);
    }
    std::fclose(stream);
    return 0;
}
