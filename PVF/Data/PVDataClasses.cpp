#include "PVF/Data/PVDataClasses.h"

#include "PVF/Data/PVDatabase.h"
#include "foundation/KSFoundationClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVDatabase::staticClass,
};
}  // namespace

void PVRegisterDataClasses() {
    KSRegisterFoundationClasses();
    KSRegisterClasses(kClasses);
}
