#include "PVF/DynamicElement/PVDynamicElementClasses.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/HTMLElement/PVHTMLElementClasses.h"
#include "PVF/KeyValueCoding/PVKeyValueCodingClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVAssociation::staticClass,
    &PVConstantValueAssociation::staticClass,
    &PVKeyValueAssociation::staticClass,
    &PVDynamicElement::staticClass,
    &PVConcreteDynamicElement::staticClass,
    &PVHTMLDynamicElement::staticClass,
};
}  // namespace

void PVRegisterDynamicElementClasses() {
    PVRegisterHTMLElementClasses();
    PVRegisterKeyValueCodingClasses();
    KSRegisterClasses(kClasses);
}
