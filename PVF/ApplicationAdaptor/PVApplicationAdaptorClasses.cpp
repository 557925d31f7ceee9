#include "PVF/ApplicationAdaptor/PVApplicationAdaptorClasses.h"

#include "PVF/Application/PVApplicationClasses.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVApplicationAdaptor::staticClass,
};
}  // namespace

void PVRegisterApplicationAdaptorClasses() {
    PVRegisterApplicationClasses();
    KSRegisterClasses(kClasses);
}
