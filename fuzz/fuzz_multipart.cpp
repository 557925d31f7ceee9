// multipart/form-data bodies: the first line of the input is the content type, the rest the
// body. Every part must lie within the body, and a body that parses must give the same parts
// through a request's form values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PVF/Element/PVMultipartForm.h"
#include "PVF/Element/PVRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    // Without a newline the whole input is the content type and the body is empty.
    std::string_view type = newline == std::string_view::npos ? input : input.substr(0, newline);
    std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    // Small limits let short inputs reach the part and header limits.
    PVMultipartLimits limits;
    limits.maximumParts = 20;
    limits.maximumHeaderBytes = 512;
    PVMultipartResult result = PVParseMultipartFormData(type, body, limits);
    if (result.status == PVMultipartStatus::ok) {
        if (result.parts.size() > limits.maximumParts) __builtin_trap();
        // Each part's body must be a view lying inside body, and each part must be named.
        for (const PVMultipartPart& part : result.parts)
            if (part.body.data() < body.data() || part.body.data() + part.body.size() > body.data() + body.size() ||
                part.name.empty())
                __builtin_trap();
    } else if (result.message.empty() || !result.parts.empty()) {
        // A refusal must explain itself and return no parts.
        __builtin_trap();
    }
    KSRef<KSMutableDictionary> headers = KSMutableDictionary::dictionary();
    headers->setObjectForKey(KSString::stringWith8Bit(type), "content-type");
    try {
        KSRef<PVRequest> request = PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
            KSStr("POST /cgi-bin/Plover/Shop HTTP/1.0").get(), headers.get(), KSData::dataWithBytes(body).get(),
            nullptr, nullptr);
        // The request gets the same limits, so its form values must agree with the direct parse
        // above.
        request->setMultipartLimits(limits);
        request->setEncoding(KSUTF8StringEncoding);
        KSRef<KSDictionary> values = request->formValues();
        // Nineteen is the length of multipart/form-data. The prefix is lowered in ASCII so any
        // case matches, and other content types skip the comparison.
        std::string prefix(type.substr(0, 19));
        for (char& c : prefix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        // Form values exist exactly when the direct parse succeeded, and are missing exactly when
        // the request reports a nonzero failure status.
        if (prefix == "multipart/form-data" &&
            ((values != nullptr) != (result.status == PVMultipartStatus::ok) ||
             (values == nullptr) != (request->formValuesFailureStatus() != 0)))
            __builtin_trap();
    } catch (const KSException&) {
    }
    return 0;
}
