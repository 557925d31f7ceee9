#pragma once
// Puts the declared places of a parsed template in place: every template element whose "name"
// attribute names a declaration is replaced by the dynamic element (or component reference)
// made from that declaration, with the element itself, its own declared places already
// replaced, as the new element's template.
//
// The element is made by the element factory of the application loading the template (it adds
// component references), else, without an application, by the dynamic element factory
// directly. A parser made without being handed an application, and the class operation, use
// the host's (PVRuntime). An element whose "name" has no declaration stays in the tree as static
// HTML, after a warning in the log.
//
// The walk keeps its own stack, so templates nested far deeper than the C++ stack allows are
// substituted like any other.

#include <functional>

#include "PVF/Declaration/PVPropertyListParser.h"

class PVApplicationServices;
class PVDeclaration;
class PVElement;
class PVHTMLElement;

class PVDeclarationParser : public PVPropertyListParser {
    KS_DECLARE_CLASS(PVDeclarationParser, PVPropertyListParser)
public:
    PVDeclarationParser();
    explicit PVDeclarationParser(const KSString* text);

    // The declarations applied to a template that `application` is loading; none when there is
    // no declarations text.
    static KSRef<PVElement> elementWithStringTemplateApplication(const KSString* declarationsText, PVElement* root,
                                                                 PVApplicationServices* application);
    // "+elementWithString:template:" — the same for the host's application.
    static KSRef<PVElement> elementWithStringTemplate(const KSString* declarationsText, PVElement* root);
    // The application whose element factory makes the declared elements; none: dynamic
    // elements only.
    void setApplication(PVApplicationServices* application) { application_ = application; }
    // "-elementWithDeclarations:template:" — the element with its declared descendants replaced
    // (the element itself when nothing changed).
    KSRef<PVElement> elementWithDeclarationsTemplate(const KSDictionary* declarations, PVElement* element);
    // "-elementWithDeclaration:declarations:template:" — the element for one declared place.
    // None raises KSGenericException "Error: Cannot create dynamic element from
    // declaration:\n\t%@".
    KSRef<PVElement> elementWithDeclarationDeclarationsTemplate(PVDeclaration* declaration,
                                                                const KSDictionary* declarations,
                                                                PVElement* element);
    // Walks the elements and their descendants in template order, without recursion: `visit`
    // gets each HTML element with its "name" attribute (none when it has none) and answers
    // whether to walk that element's children.
    static void walkTemplateElements(const KSArray* elements,
                                     const std::function<bool(PVHTMLElement*, KSObject*)>& visit);
    // "-descriptionForElement:" — a debugging text of an element tree.
    KSRef<KSString> descriptionForElement(PVElement* element) const;

    static void registerClass(KSClassBuilder<PVDeclarationParser>& c);

private:
    KSRef<PVElement> substitute(const KSDictionary* declarations, PVElement* element, PVDeclaration* declaration);
    KSRef<PVElement> checkedElement(PVDeclaration* declaration, PVElement* templateElement) const;

    PVApplicationServices* application_;
};
