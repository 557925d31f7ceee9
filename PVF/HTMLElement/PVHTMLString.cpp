#include "PVF/HTMLElement/PVHTMLString.h"

#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"

KS_DEFINE_CLASS(PVHTMLString)

void PVHTMLString::initWithNameAttributeStringContentElements(const KSString*, const KSString* attributeString,
                                                              const KSArray*) {
    string_ = _PVHTMLImmutableString(attributeString);
}

void PVHTMLString::_generateBegin(PVResponse* response, PVContext*) {
    if (string_) response->appendContentString(string_.get());
}
