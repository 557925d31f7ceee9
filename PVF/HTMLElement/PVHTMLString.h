#pragma once
// A text run of a template. Generates its text escaped as content.

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLText.h"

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

    // The text (a new string each time; none when there is none).
    KSRef<KSString> string() const { return text_.string(); }
    // A text run has no tag name and no children.
    KSRef<KSString> elementName() const override { return nullptr; }
    KSRef<KSString> attributeString() const override { return text_.string(); }
    KSRef<KSArray> contentElements() const override { return nullptr; }

protected:
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
    void _generateEnd(_PVHTMLWriter&, PVContext*) override {}

    _PVHTMLText text_;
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
