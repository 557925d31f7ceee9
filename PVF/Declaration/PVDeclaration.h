#pragma once
// One entry of a declarations file: the template place it fills (matched against the "name"
// attribute of template elements), the type of element to put there (a dynamic element class
// or a component name) and the element's associations. Immutable.

#include "foundation/Foundation.h"

class PVDeclaration : public KSObject {
    KS_DECLARE_CLASS(PVDeclaration, KSObject)
public:
    PVDeclaration() = default;
    PVDeclaration(const KSString* name, const KSString* type, const KSDictionary* associations);

    KSRef<KSString> name() const { return name_; }
    KSRef<KSString> type() const { return type_; }
    // Attribute name -> PVAssociation (or, for "{...}" / "(...)" / "<...>" values, the plain
    // dictionary, array or data).
    KSRef<const KSDictionary> associations() const { return associations_; }

    // "<PVDeclaration 0x... name = ... type = ... associations = ...>"
    KSRef<KSString> description() const override;
    // "name:type associations\n", the associations in property-list text form; what messages
    // about a declaration show.
    KSRef<KSString> stringRepresentation() const;

    static void registerClass(KSClassBuilder<PVDeclaration>& c);

private:
    KSRef<KSString> name_;
    KSRef<KSString> type_;
    KSRef<const KSDictionary> associations_;
};
