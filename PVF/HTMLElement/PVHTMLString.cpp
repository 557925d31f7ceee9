/*
 * Initialises text runs from the attribute text the parser hands over, ignoring name and children,
 * and writes them back: plain runs escaped as content, script or style bodies unchanged as markup.
 */
#include "PVF/HTMLElement/PVHTMLString.h"

#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"

KS_DEFINE_CLASS(PVHTMLString)
KS_DEFINE_CLASS(PVHTMLRawString)

void PVHTMLString::initWithNameAttributeStringContentElements(const KSString*, const KSString* attributeString,
                                                              const KSArray*) {
    text_ = _PVHTMLText(attributeString);
}

void PVHTMLString::_initWithNameAttributeCharactersContentElements(const KSString*,
                                                                   const std::u16string_view* attributeText,
                                                                   const KSArray*) {
    // An absent text pointer gives a default text instead of reading through null.
    text_ = attributeText ? _PVHTMLText(*attributeText) : _PVHTMLText();
}

void PVHTMLString::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    if (text_) out.text(text_);
}

void PVHTMLRawString::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    if (text_) out.html(text_);
}
