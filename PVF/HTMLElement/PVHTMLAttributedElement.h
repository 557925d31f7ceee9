#pragma once
// Elements whose attributes are kept as a dictionary (lower-case name to value), and the
// containers among them. Generation writes the attributes back from the dictionary: a space
// and the upper-cased name before each, so two spaces stand between the tag name and the first
// attribute; containers always write their end tag.
//
// Templates stay in memory for the life of an instance that caches them, so the attributes are
// stored compactly (one text for all, see PVHTMLText.h) and the dictionary is made when asked
// for; the HTML that generation writes is made once, when the element is made, unless it
// depends on the component's base URL.

#include <span>
#include <string_view>

#include "PVF/HTMLElement/PVHTMLElement.h"
#include "PVF/HTMLElement/PVHTMLText.h"

class PVHTMLAttributedElement : public PVHTMLElement {
    KS_DECLARE_CLASS(PVHTMLAttributedElement, PVHTMLElement)
    PV_HTML_WALKS_INLINE(PVHTMLAttributedElement)
public:
    PVHTMLAttributedElement() = default;

    // "attributeDictionaryForString:" — none when the text records no attribute.
    static KSRef<KSDictionary> attributeDictionaryForString(const KSString* text);
    // With `unescape`, character references are replaced in each name and value once the text
    // is split, so that "&quot;" inside a quoted value stays part of the value.
    static KSRef<KSDictionary> attributeDictionaryForCharacters(std::u16string_view text, bool unescape = false,
                                                                PVHTMLReferences references = PVHTMLReferences::Latin1);
    // "stringForAttributeDictionary:" — none for no or an empty dictionary. Values are quoted
    // where white space, a quote or one of , / : # % would keep them from reading back, with a
    // double quote inside written as "&quot;".
    static KSRef<KSString> stringForAttributeDictionary(const KSDictionary* attributes);
    // The same as HTML for a page: "<", "&" and ">" escaped as well. With a writer, only what
    // its response's encoding can hold (see appendAttributes in the source).
    static KSRef<KSString> htmlForAttributeDictionary(const KSDictionary* attributes, const _PVHTMLWriter* writer);
    // "urlByCompletingURL:withBaseURL:" — the URL completed against the base as URL values do it;
    // without a base the URL is returned as it is.
    static KSRef<KSString> urlByCompletingURLWithBaseURL(const KSString* url, const KSString* baseURL);

    // Parses the text and continues with the dictionary form.
    void initWithNameAttributeStringContentElements(const KSString* name, const KSString* attributeString,
                                                    const KSArray* contentElements) override;
    void _initWithNameAttributeCharactersContentElements(const KSString* name, const std::u16string_view* attributeText,
                                                         const KSArray* contentElements) override;
    void _initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                           const KSArray* contentElements, PVHTMLReferences references) override;
    // Children must be none; stores a copy of the attributes (values as text).
    void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                        const KSArray* contentElements) override;

    // The attributes as text (from the dictionary; none when there are none).
    KSRef<KSString> attributeString() const override;
    KSRef<KSArray> contentElements() const override { return nullptr; }
    // A new dictionary of the stored attributes each time (empty when there are none).
    KSRef<KSDictionary> attributeDictionary() const override;

    // The attributes to write for this request: the stored dictionary, or a copy with URLs
    // completed against the component's base URL in the classes that name URL attributes.
    virtual KSRef<KSDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                        PVContext* context) const;

protected:
    // The attributes whose URLs this class completes, in that order (ASCII, lower-case).
    virtual std::span<const std::string_view> _urlAttributes() const { return {}; }
    // A mutable copy of the stored attributes with the URL attributes completed; none when no
    // URL attribute is present and `always` is false.
    KSRef<KSMutableDictionary> _copyWithCompletedURLs(PVContext* context, bool always) const;
    // Whether the attributes written depend on nothing but the stored ones and the component's
    // base URL (false for the form, whose action is the page URL of the moment).
    virtual bool _attributesDependOnBaseURLOnly() const { return true; }
    // Whether attributeDictionaryWithResponseInContext: writes the stored attributes with the
    // URLs completed and nothing more (false where a class adds to them).
    virtual bool _writesStoredAttributesOnly() const { return true; }
    void _generateBegin(_PVHTMLWriter& out, PVContext* context) override;
    // The stored attributes as a new dictionary; whether one of that (lower-case) name is stored.
    KSRef<KSMutableDictionary> _mutableAttributes() const;
    bool _hasAttribute(std::string_view name) const;

private:
    // Parses attribute text (unescaping each name and value when asked to) into the stored form
    // and finishes through the dictionary initialiser.
    void _initWithAttributeText(const KSString* name, const std::u16string_view* attributeText, bool unescape,
                                PVHTMLReferences references, const KSArray* contentElements);
    // urlByCompletingURL:withBaseURL: worked out afresh.
    static KSRef<KSString> completeURL(const KSString* url, const KSString* baseURL);
    // urlByCompletingURL:withBaseURL: for a URL that is not complete already.
    static KSRef<KSString> completedURL(std::u16string_view url, const KSString* baseURL);
    // The stored attributes (see forEachStoredAttribute in the source).
    _PVHTMLText stored_;
    // The HTML that generation writes, made when the element is made where it depends on
    // nothing the request brings (`fixedHTML_`).
    _PVHTMLText html_;
    bool fixedHTML_ = false;
    bool hasURLAttribute_ = false;
};

class PVHTMLAttributedContainer : public PVHTMLAttributedElement {
    KS_DECLARE_CLASS(PVHTMLAttributedContainer, PVHTMLAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLAttributedContainer)
public:
    PVHTMLAttributedContainer() = default;

    // Initialises the attributes without children, then keeps an immutable copy of the children
    // (an empty list for none).
    void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                        const KSArray* contentElements) override;
    KSRef<KSArray> contentElements() const override { return children_; }

protected:
    const KSArray* _walkChildren() const override { return children_.get(); }

    KSRef<KSArray> children_;
};

class PVHTMLGenericElement : public PVHTMLAttributedElement {
    KS_DECLARE_CLASS(PVHTMLGenericElement, PVHTMLAttributedElement)
    PV_HTML_WALKS_INLINE(PVHTMLGenericElement)
public:
    PVHTMLGenericElement() = default;
    // The tag name is required.
    void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                        const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override { return name_; }

private:
    KSRef<KSString> name_;
};

class PVHTMLGenericContainer : public PVHTMLAttributedContainer {
    KS_DECLARE_CLASS(PVHTMLGenericContainer, PVHTMLAttributedContainer)
    PV_HTML_WALKS_INLINE(PVHTMLGenericContainer)
public:
    PVHTMLGenericContainer() = default;
    // The tag name is required.
    void initWithNameAttributeDictionaryContentElements(const KSString* name, const KSDictionary* attributes,
                                                        const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override { return name_; }

private:
    KSRef<KSString> name_;
};

// The root of every parsed template and the usual placeholder («<plover name=...>»): writes
// only its children, no tag of its own.
class PVHTMLGroup : public PVHTMLAttributedContainer {
    KS_DECLARE_CLASS(PVHTMLGroup, PVHTMLAttributedContainer)
    PV_HTML_WALKS_INLINE(PVHTMLGroup)
public:
    PVHTMLGroup() = default;
    KSRef<KSString> elementName() const override;

protected:
    void _generateBegin(_PVHTMLWriter&, PVContext*) override {}
    void _generateEnd(_PVHTMLWriter&, PVContext*) override {}
};
