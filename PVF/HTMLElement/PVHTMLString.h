#pragma once
// A text run of a template. Generates its text escaped as content.

#include "PVF/HTMLElement/PVHTMLElement.h"

class PVHTMLString : public PVHTMLElement {
    KS_DECLARE_CLASS(PVHTMLString, PVHTMLElement)
    PV_HTML_WALKS_INLINE(PVHTMLString)
public:
    PVHTMLString() = default;

    // Keeps the attribute text as its text; the name and children are ignored.
    void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                    const KSArray* contentElements) override;

    void _initWithNameAttributeCharactersContentElements(const KSString* name, const std::u16string_view* attributeText,
                                                         const KSArray* contentElements) override;

    const KSRef<KSString>& string() const { return string_; }
    // A text run has no tag name and no children.
    KSRef<KSString> elementName() const override { return nullptr; }
    KSRef<KSString> attributeString() const override { return string_; }
    KSRef<KSArray> contentElements() const override { return nullptr; }

protected:
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
    void _generateEnd(_PVHTMLWriter&, PVContext*) override {}

    KSRef<KSString> string_;
};

// The body of a script or style element: kept as it stood in the template (no character
// references replaced) and written back unchanged, since "a && b > 0" escaped is no longer code.
class PVHTMLRawString : public PVHTMLString {
    KS_DECLARE_CLASS(PVHTMLRawString, PVHTMLString)
    PV_HTML_WALKS_INLINE(PVHTMLRawString)
public:
    PVHTMLRawString() = default;

protected:
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
};
