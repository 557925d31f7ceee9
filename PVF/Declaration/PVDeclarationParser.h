#pragma once
// Puts the declared places of a parsed template in place: every template element whose "name"
// attribute names a declaration is replaced by the dynamic element (or component reference)
// made from that declaration, with the element itself, its own declared places already
// replaced, as the new element's template.
//
// The element is made by the application's "elementWithName:associations:template:" when the
// application object answers it (it adds component references), else by the dynamic element
// factory directly. An element whose "name" has no declaration stays in the tree as static
// HTML, after a warning in the log.
//
// The walk keeps its own stack, so templates nested far deeper than the C++ stack allows are
// substituted like any other.

#include "PVF/Declaration/PVPropertyListParser.h"

class PVDeclaration;
class PVElement;

class PVDeclarationParser : public PVPropertyListParser {
    KS_DECLARE_CLASS(PVDeclarationParser, PVPropertyListParser)
public:
    PVDeclarationParser() = default;
    explicit PVDeclarationParser(const KSString* text) : PVPropertyListParser(text) {}

    // "+elementWithString:template:" — none when there is no declarations text.
    static KSRef<PVElement> elementWithStringTemplate(const KSString* declarationsText, PVElement* root);
    // "-elementWithDeclarations:template:" — the element with its declared descendants replaced
    // (the element itself when nothing changed).
    KSRef<PVElement> elementWithDeclarationsTemplate(const KSDictionary* declarations, PVElement* element);
    // "-elementWithDeclaration:declarations:template:" — the element for one declared place.
    // None raises KSGenericException "Error: Cannot create dynamic element from
    // declaration:\n\t%@".
    KSRef<PVElement> elementWithDeclarationDeclarationsTemplate(PVDeclaration* declaration,
                                                                const KSDictionary* declarations,
                                                                PVElement* element);
    // "-descriptionForElement:" — a debugging text of an element tree.
    KSRef<KSString> descriptionForElement(PVElement* element) const;

    static void registerClass(KSClassBuilder<PVDeclarationParser>& c);

private:
    KSRef<PVElement> substitute(const KSDictionary* declarations, PVElement* element, PVDeclaration* declaration);
};
