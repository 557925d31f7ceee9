#include "PVF/Parsing/PVParsingClasses.h"

#include "PVF/Parsing/PVParser.h"
#include "foundation/KSFoundationClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVParser::staticClass,
};
}  // namespace

void PVRegisterParsingClasses() {
    KSRegisterFoundationClasses();
    KSRegisterClasses(kClasses);
}
