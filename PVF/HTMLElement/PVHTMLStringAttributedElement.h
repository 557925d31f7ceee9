#pragma once
// Elements that keep their attribute text as written, unparsed: comments, the document type
// declaration, and the tags the tag-to-class map does not know (written back exactly as they
// stood in the template).

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLText.h"

class PVHTMLStringAttributedElement : public PVHTMLElement {
    KS_DECLARE_CLASS(PVHTMLStringAttributedElement, PVHTMLElement)
    PV_HTML_WALKS_INLINE(PVHTMLStringAttributedElement)
public:
    PVHTMLStringAttributedElement() = default;

    // Children must be none; the attribute text is stored unchanged.
    void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                    const KSArray* contentElements) override;
    // Refused: these elements have no attribute dictionary.
    void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                        const KSArray* contentElements) override;

    // Raises unless a subclass names its tag.
    KSRef<KSString> elementName() const override;
    KSRef<KSString> attributeString() const override { return attributeText_.string(); }
    KSRef<KSArray> contentElements() const override { return nullptr; }

    // Refused, as the dictionary initialiser.
    KSRef<PVHTMLElement> elementByReplacingAttributeDictionary(const KSDictionary* attributes) const override;
    KSRef<PVHTMLElement> elementByReplacingContentElements(const KSArray* contentElements) const override;

protected:
    // The start tag, its attribute text escaped as content text.
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
    // Whether the attribute text is written as it stood in the template: tags the map does not
    // know, whose text was never unescaped, so escaping it would change it.
    virtual bool _writesAttributeTextAsWritten() const { return false; }

    _PVHTMLText attributeText_;
};

class PVHTMLComment : public PVHTMLStringAttributedElement {
    KS_DECLARE_CLASS(PVHTMLComment, PVHTMLStringAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLComment)
public:
    PVHTMLComment() = default;
    KSRef<KSString> elementName() const override;
    // Keeps the text as it stands in the template: a browser reads no character reference and
    // no markup inside a comment, so the comment is written back byte for byte.
    void _initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                           const KSArray* contentElements, PVHTMLReferences references) override;

protected:
    // "<!--", the text as it is, "-->".
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
};

class PVHTMLDoctype : public PVHTMLStringAttributedElement {
    KS_DECLARE_CLASS(PVHTMLDoctype, PVHTMLStringAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLDoctype)
public:
    PVHTMLDoctype() = default;
    KSRef<KSString> elementName() const override;
};

class PVHTMLUnknownElement : public PVHTMLStringAttributedElement {
    KS_DECLARE_CLASS(PVHTMLUnknownElement, PVHTMLStringAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLUnknownElement)
public:
    PVHTMLUnknownElement() = default;
    // The tag name is required.
    void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                    const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override { return name_; }

protected:
    bool _writesAttributeTextAsWritten() const override { return true; }

private:
    KSRef<KSString> name_;
};

class PVHTMLUnknownContainer : public PVHTMLStringAttributedElement {
    KS_DECLARE_CLASS(PVHTMLUnknownContainer, PVHTMLStringAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLUnknownContainer)
public:
    PVHTMLUnknownContainer() = default;
    // The tag name is required; keeps an immutable copy of the children (empty for none).
    void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                    const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override { return name_; }
    KSRef<KSArray> contentElements() const override { return children_; }
    // The same tag, written as it stood, around other children: the declarations step puts
    // dynamic elements inside tags of any name this way.
    KSRef<PVHTMLElement> elementByReplacingContentElements(const KSArray* contentElements) const override;

protected:
    const KSArray* _walkChildren() const override { return children_.get(); }
    bool _writesAttributeTextAsWritten() const override { return true; }

private:
    KSRef<KSString> name_;
    KSRef<KSArray> children_;
};
