// Page state comes back from browsers as hidden form fields. Whatever the fields hold, reading
// them (stateDataForRequest:), opening the seal and unarchiving what opens must give state or
// none, never a crash. Inputs whose first byte is odd are form content as a browser could send
// it; the others are state bytes that this program sealed itself, cut into fields of a size the
// input chooses (and written as a link writes them), which must come back whole and open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PVF/Application/PVPageStateSeal.h"
#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVStateStorage.h"
#include "foundation/Foundation.h"
#include "foundation/KSArchiver.h"

namespace {
KSRef<PVRequest> requestWithContent(const std::string& content) {
    auto headers = KSMutableDictionary::dictionary();
    headers->setObjectForKey(KSStr("application/x-www-form-urlencoded"), "content-type");
    return PVRequest::requestWithMethodLineHeadersContentDocumentRootUserInfo(
        KSStr("POST /cgi-bin/Plover/Shop/Main.pv:1.2.3 HTTP/1.0").get(), headers.get(),
        KSData::dataWithBytes(content).get(), KSStr("/tmp").get(), nullptr);
}

// The form content of `data` in fields of `unit` bytes, as the element writes them.
std::string fieldsOf(const KSData* data, size_t unit) {
    std::string out;
    for (size_t start = 0, i = 0; start < data->length(); start += unit, ++i) {
        KSRef<KSData> piece = KSData::dataWithBytes(data->view().substr(start, unit));
        std::string text = piece->description()->UTF8String();
        if (!out.empty()) out += '&';
        out += "PVState." + std::to_string(i) + "=";
        for (char c : text) out += c == '<' ? std::string("%3C") : c == '>' ? std::string("%3E") : c == ' ' ? "+" : std::string(1, c);
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool registered = (PVRegisterApplicationClasses(), true);
    (void)registered;
    static KSRef<PVPageStateSeal> seal = [] {
        std::array<unsigned char, PVPageStateSeal::keyLength> key;
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
        return PVPageStateSeal::sealWithKey(key);
    }();
    if (size < 2) return 0;
    auto shop = KSStr("Shop"), main = KSStr("Main");
    std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (data[0] & 1) {
        KSRef<KSData> carried = PVStateStorage::stateDataForRequest(requestWithContent(rest).get());
        if (KSRef<KSData> opened = seal->openData(carried.get(), shop.get(), main.get()))
            KSUnarchiver::unarchiveObjectWithData(opened.get());
        return 0;
    }
    KSRef<KSData> plain = KSData::dataWithBytes(rest);
    KSRef<KSData> sealed = seal->sealData(plain.get(), shop.get(), main.get());
    size_t unit = data[1] + 1;
    KSRef<KSData> carried = PVStateStorage::stateDataForRequest(requestWithContent(fieldsOf(sealed.get(), unit)).get());
    if (!carried || !carried->isEqualToData(sealed.get())) abort();
    // A link carries the same bytes as hexadecimal digits in one field.
    static const char digits[] = "0123456789abcdef";
    std::string link = "PVState=";
    for (unsigned char c : sealed->view()) link += {digits[c >> 4], digits[c & 15]};
    KSRef<KSData> linked = PVStateStorage::stateDataForRequest(requestWithContent(link).get());
    if (!linked || !linked->isEqualToData(sealed.get())) abort();
    KSRef<KSData> opened = seal->openData(carried.get(), shop.get(), main.get());
    if (!opened || !opened->isEqualToData(plain.get())) abort();
    KSUnarchiver::unarchiveObjectWithData(opened.get());
    return 0;
}
