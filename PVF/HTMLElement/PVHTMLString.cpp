#include "PVF/HTMLElement/PVHTMLString.h"

#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"

KS_DEFINE_CLASS(PVHTMLString)
KS_DEFINE_CLASS(PVHTMLRawString)

void PVHTMLString::initWithNameAttributeStringContentElements(const KSString*, const KSString* attributeString,
                                                              const KSArray*) {
    string_ = _PVHTMLImmutableString(attributeString);
}

void PVHTMLString::_initWithNameAttributeCharactersContentElements(const KSString*,
                                                                   const std::u16string_view* attributeText,
                                                                   const KSArray*) {
    string_ = attributeText ? KSMake<KSString>(std::u16string(*attributeText)) : nullptr;
}

void PVHTMLString::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    if (string_) out.text(string_->view());
}

void PVHTMLRawString::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    if (string_) out.html(string_->view());
}
