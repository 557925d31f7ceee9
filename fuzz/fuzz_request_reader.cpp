// A whole request message as the host reads it from a gateway connection, then its form values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#include "PVF/Element/PVRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string copy(reinterpret_cast<const char*>(data), size);
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    if (!in) return 0;
    static KSRef<PVApplicationAdaptor> adaptor = PVApplicationAdaptor::adaptor();
    try {
        KSRef<PVRequest> request = adaptor->receiveRequestFromFILE(in);
        request->formValues();
        request->setEncoding(KSUTF8StringEncoding);
        request->formValues();
    } catch (const KSException&) {
    }
    fclose(in);
    return 0;
}
