/*
 * Holds one parsed declaration. The constructor keeps the results of copy() for the name and type,
 * and retains the associations dictionary; either string may be null. The two text forms only
 * format those three fields.
 */
#include "PVF/Declaration/PVDeclaration.h"

#include <cstdint>

KS_DEFINE_CLASS(PVDeclaration)

PVDeclaration::PVDeclaration(const KSString* name, const KSString* type, const KSDictionary* associations)
    : name_(name ? ks_cast<KSString>(name->copy()) : nullptr),
      type_(type ? ks_cast<KSString>(type->copy()) : nullptr),
      associations_(KSRetain(associations)) {}

KSRef<KSString> PVDeclaration::description() const {
    return KSString::format("<%@ 0x%x name = %@ type = %@ associations = %@>", KSStr(className()),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), name_, type_,
                            associations_);
}

KSRef<KSString> PVDeclaration::stringRepresentation() const {
    return KSString::format("%@:%@ %@\n", name_, type_, associations_);
}

// Only these four members are registered here for scripts.
void PVDeclaration::registerClass(KSClassBuilder<PVDeclaration>& c) {
    c.method("name", &PVDeclaration::name);
    c.method("type", &PVDeclaration::type);
    c.method("associations", &PVDeclaration::associations);
    c.method("stringRepresentation", &PVDeclaration::stringRepresentation);
}
