#include "PVF/KeyValueCoding/PVKeyValueCodingClasses.h"

#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/KSFoundationClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &_PVGetBinding::staticClass,
    &_PVIvarGetBinding::staticClass,
    &_PVSelectorGetBinding::staticClass,
    &_PVSetBinding::staticClass,
    &_PVIvarSetBinding::staticClass,
    &_PVSelectorSetBinding::staticClass,
};
}  // namespace

void PVRegisterKeyValueCodingClasses() {
    KSRegisterFoundationClasses();
    KSRegisterClasses(kClasses);
}
