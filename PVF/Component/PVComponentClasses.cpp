#include "PVF/Component/PVComponentClasses.h"

#include "PVF/Component/PVComponentController.h"
#include "PVF/Component/PVComponentHelper.h"
#include "PVF/Declaration/PVDeclarationClasses.h"
#include "PVF/HTMLDynamicElement/PVHTMLDynamicElementClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVComponentController::staticClass,
    &PVComponentHelper::staticClass,
    &PVAction::staticClass,
};
}  // namespace

void PVRegisterComponentClasses() {
    PVRegisterDeclarationClasses();
    PVRegisterHTMLDynamicElementClasses();
    KSRegisterClasses(kClasses);
}
