/*
 * Splits the context's state bytes into hidden input fields at page generation and reassembles
 * them from a later request. Generation evaluates the unit size, cuts the bytes into slices of
 * that size and writes each slice as an input element named by fieldNameForPiece.
 * stateDataForRequest reads the same names back in order from 0. It falls back to the hexadecimal
 * "PVState" link value when piece 0 is absent.
 */
#include "PVF/HTMLDynamicElement/PVStateStorage.h"

#include <string>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVStateStorage)

namespace {
constexpr int defaultUnitSize = 1000;

// The bytes of one field, or none when it is missing or not a data value. A page that holds
// the element twice in one form sends each field twice, with the same text: the first serves.
KSRef<KSData> pieceOfRequest(PVRequest* request, int index) {
    KSObject* value = request->formValueForKey(PVStateStorage::fieldNameForPiece(index).get());
    // A field sent more than once arrives as an array, and an empty array counts as missing.
    if (auto* list = ks_cast<KSArray>(value)) value = list->count() ? list->objectAtIndex(0) : nullptr;
    auto* text = ks_cast<KSString>(value);
    if (!text) return nullptr;
    // The text is parsed as a property list; any result other than a data value gives none.
    return ks_cast<KSData>(text->propertyList());
}

// The state a link carries in its query: "PVState" as hexadecimal digits, or none when the
// field is missing or holds anything else.
KSRef<KSData> stateOfLink(PVRequest* request) {
    KSObject* value = request->formValueForKey(KSStr("PVState").get());
    if (auto* list = ks_cast<KSArray>(value)) value = list->count() ? list->objectAtIndex(0) : nullptr;
    auto* text = ks_cast<KSString>(value);
    // Empty or odd-length text cannot be pairs of digits, and the even length lets the loop read
    // hex[i + 1] without passing the end.
    if (!text || text->length() == 0 || text->length() % 2 != 0) return nullptr;
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    std::string bytes;
    std::u16string_view hex = text->view();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return nullptr;
        // Each pair makes one byte: "1F" gives 1 * 16 + 15 = 31. One bad digit rejects the whole
        // value.
        bytes += static_cast<char>(high * 16 + low);
    }
    return KSData::dataWithBytes(bytes);
}
}  // namespace

bool PVStateStorage::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                             const KSArray*) {
    return PVGuardInit("PVStateStorage: %@", [&] {
        if (!PVConcreteDynamicElement::initWithNameAssociationsContentElements(name, nullptr, nullptr))
            KSException::raise(KSGenericException, "Superclass initialization");
        unitSize_ = KSRetain(PVBindingNamed(associations, "hiddenFieldSize"));
        // Without a binding, the unit size is a constant association of 1000.
        if (!unitSize_) unitSize_ = PVAssociation::associationWithValue(KSNumber::numberWithInt(defaultUnitSize).get());
        return true;
    });
}

KSRef<KSString> PVStateStorage::fieldNameForPiece(int index) { return KSString::format("%@.%d", KSStr("PVState"), index); }

KSRef<KSData> PVStateStorage::stateDataForRequest(PVRequest* request) {
    if (!request) return nullptr;
    KSRef<KSData> first = pieceOfRequest(request, 0);
    // Piece 0 decides the source: when it is present, a link's "PVState" is ignored.
    if (!first) return stateOfLink(request);
    auto joined = KSMake<KSMutableData>(first->str());
    // Joining stops at the first missing or unreadable piece: if pieces 0, 1 and 3 are sent, only
    // 0 and 1 are joined.
    for (int i = 1;; ++i) {
        KSRef<KSData> piece = pieceOfRequest(request, i);
        if (!piece) break;
        joined->appendData(piece.get());
    }
    return joined;
}

void PVStateStorage::generateResponseInContext(PVResponse* response, PVContext* context) {
    KSRef<KSData> data = context->stateData();
    if (!data || data->length() == 0) return;
    int unit = PVIntegerValueOf(PVEvaluate(unitSize_.get(), context).get());
    if (unit <= 0)
        KSException::raise(KSInvalidArgumentException,
                           "PVStateStorage: 'hiddenFieldSize' must be a positive number of bytes, not %d.", unit);
    const std::string_view bytes = data->view();
    const size_t size = static_cast<size_t>(unit);
    KSRef<KSString> input = KSStr("input");
    // With 2500 bytes and a unit of 1000, PVState.0 and PVState.1 hold 1000 bytes each and
    // PVState.2 the last 500, since substr clamps the final slice.
    for (size_t start = 0, index = 0; start < bytes.size(); start += size, ++index) {
        KSRef<KSData> piece = KSData::dataWithBytes(bytes.substr(start, size));
        auto attributes = KSMutableDictionary::dictionary();
        attributes->setObjectForKey(KSStr("hidden"), "type");
        attributes->setObjectForKey(fieldNameForPiece(static_cast<int>(index)), "name");
        // The slice's description is the text that pieceOfRequest parses back with propertyList.
        attributes->setObjectForKey(piece->description(), "value");
        if (KSRef<PVHTMLElement> field =
                PVHTMLElement::elementWithNameAttributeDictionaryContentElements(input.get(), attributes.get(), nullptr))
            field->generateResponseInContext(response, context);
    }
}

void PVStateStorage::registerClass(KSClassBuilder<PVStateStorage>& c) {
    c.classMethod("stateDataForRequest:", &PVStateStorage::stateDataForRequest);
    c.method("unitSize", +[](PVStateStorage* self) { return KSRef<PVAssociation>::retain(self->unitSize()); });
}
