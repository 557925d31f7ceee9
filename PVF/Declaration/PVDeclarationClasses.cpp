#include "PVF/Declaration/PVDeclarationClasses.h"

#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/Declaration/PVDeclarationParser.h"
#include "PVF/Declaration/PVPropertyListParser.h"
#include "PVF/DynamicElement/PVDynamicElementClasses.h"
#include "PVF/Parsing/PVParsingClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVDeclaration::staticClass,
    &PVPropertyListParser::staticClass,
    &PVDeclarationParser::staticClass,
};
}  // namespace

void PVRegisterDeclarationClasses() {
    PVRegisterDynamicElementClasses();
    PVRegisterParsingClasses();
    KSRegisterClasses(kClasses);
}
