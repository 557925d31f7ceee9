/*
 * Holds elements whose attributes stay one unparsed string rather than a dictionary: comments,
 * doctypes and tags of unknown name. The base initialiser stores the attribute text and refuses
 * children. The dictionary initialiser and both replacing methods always raise, and elementName
 * raises unless a subclass overrides it. Generation writes "<", the name, a space and the
 * attribute text, then ">". Comments write their own delimiters instead.
 */
#include "PVF/HTMLElement/PVHTMLStringAttributedElement.h"

#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"

KS_DEFINE_CLASS(PVHTMLStringAttributedElement)
KS_DEFINE_CLASS(PVHTMLComment)
KS_DEFINE_CLASS(PVHTMLDoctype)
KS_DEFINE_CLASS(PVHTMLUnknownElement)
KS_DEFINE_CLASS(PVHTMLUnknownContainer)

void PVHTMLStringAttributedElement::initWithNameAttributeStringContentElements(const KSString*,
                                                                               const KSString* attributeString,
                                                                               const KSArray* contentElements) {
    // Children are rejected here, so PVHTMLUnknownContainer passes nullptr up and stores its
    // children itself.
    _PVHTMLInitGuard("PVHTMLStringAttributedElement", [&] {
        if (contentElements)
            KSException::raise(KSInvalidArgumentException,
                               "PVHTMLStringAttributedElement: non-nil contentElements in initialization.");
        attributeText_ = _PVHTMLText(attributeString);
    });
}

void PVHTMLStringAttributedElement::initWithNameAttributeDictionaryContentElements(const KSString*,
                                                                                   const KSDictionary*,
                                                                                   const KSArray*) {
    KSException::raise(KSGenericException,
                       "Illegal method call: - initWithName:attributeDictionary:contentElements: on "
                       "PVHTMLStringAttributedElement");
}

KSRef<KSString> PVHTMLStringAttributedElement::elementName() const {
    // The base knows only the attribute text, so every concrete subclass must supply its name.
    KSException::raise(KSGenericException, "%@ needs to override -elementName", ksClass());
}

KSRef<PVHTMLElement> PVHTMLStringAttributedElement::elementByReplacingAttributeDictionary(const KSDictionary*) const {
    KSException::raise(KSGenericException,
                       "Illegal method call: - elementByReplacingAttributeDictionary: on PVHTMLStringAttributedElement");
}

KSRef<PVHTMLElement> PVHTMLStringAttributedElement::elementByReplacingContentElements(const KSArray*) const {
    KSException::raise(KSGenericException,
                       "Illegal method call: - elementByReplacingContentElements: on PVHTMLStringAttributedElement");
}

void PVHTMLStringAttributedElement::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    // elementName is called before anything is written, so a subclass without an override raises
    // with the writer untouched.
    KSRef<KSString> name = elementName();
    out.html(u"<");
    if (name) out.html(name->view());
    if (attributeText_) {
        out.html(u" ");
        // Where _writesAttributeTextAsWritten holds, the text goes out as markup minus what the
        // writer cannot write; otherwise it is escaped like content.
        if (_writesAttributeTextAsWritten())
            out.htmlDroppingUnwritable(attributeText_);
        else
            out.text(attributeText_);
    }
    out.html(u">");
}

KSRef<KSString> PVHTMLComment::elementName() const {
    static const KSRef<KSString>* name = new KSRef<KSString>(KSStr("!--"));
    return *name;
}

void PVHTMLComment::_initFromTemplate(const KSString* name, const std::u16string_view* attributeText,
                                      const KSArray* contentElements, PVHTMLReferences) {
    // An empty comment body becomes no text, so "<!---->" keeps no attribute text. The references
    // setting is ignored, and character references inside comments stay as written.
    bool empty = !attributeText || attributeText->empty();
    _initWithNameAttributeCharactersContentElements(name, empty ? nullptr : attributeText, contentElements);
}

void PVHTMLComment::_generateBegin(_PVHTMLWriter& out, PVContext*) {
    // Comments skip elementName and the separating space, writing their body between the comment
    // delimiters.
    out.html(u"<!--");
    if (attributeText_) out.htmlDroppingUnwritable(attributeText_);
    out.html(u"-->");
}

KSRef<KSString> PVHTMLDoctype::elementName() const {
    static const KSRef<KSString>* name = new KSRef<KSString>(KSStr("!doctype"));
    return *name;
}

void PVHTMLUnknownElement::initWithNameAttributeStringContentElements(const KSString* name,
                                                                      const KSString* attributeString,
                                                                      const KSArray* contentElements) {
    _PVHTMLInitGuard("PVHTMLUnknownElement", [&] {
        // The name is checked before the base initialiser runs, so a nameless element raises
        // before any state is set.
        if (!name) KSException::raise(KSInvalidArgumentException, "Cannot initialize unknown element with nil name");
        PVHTMLStringAttributedElement::initWithNameAttributeStringContentElements(name, attributeString,
                                                                                  contentElements);
        name_ = _PVHTMLImmutableString(name);
    });
}

void PVHTMLUnknownContainer::initWithNameAttributeStringContentElements(const KSString* name,
                                                                        const KSString* attributeString,
                                                                        const KSArray* contentElements) {
    _PVHTMLInitGuard("PVHTMLUnknownContainer", [&] {
        if (!name)
            KSException::raise(KSInvalidArgumentException, "Cannot initialize unknown container with nil name");
        // No children go to the base, which would reject them; they are stored here instead, and
        // absent children become an empty array.
        PVHTMLStringAttributedElement::initWithNameAttributeStringContentElements(name, attributeString, nullptr);
        name_ = _PVHTMLImmutableString(name);
        children_ = contentElements ? _PVHTMLImmutableArray(contentElements) : KSArray::array();
    });
}

// Skips the base class, which raises, and uses the generic element behaviour, so unknown
// containers can have their children replaced.
KSRef<PVHTMLElement> PVHTMLUnknownContainer::elementByReplacingContentElements(const KSArray* contentElements) const {
    return PVHTMLElement::elementByReplacingContentElements(contentElements);
}
