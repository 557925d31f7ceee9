#include "PVF/Element/PVElementClasses.h"

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVElement.h"
#include "PVF/Element/PVMultipartForm.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "foundation/KSFoundationClasses.h"

namespace {
// Every class of this library: a class missing here is unknown by name.
constexpr KSClassAccessor kClasses[] = {
    &PVElement::staticClass,
    &PVRequest::staticClass,
    &PVResponse::staticClass,
    &PVContext::staticClass,
    &PVUploadedFile::staticClass,
};
}  // namespace

void PVRegisterElementClasses() {
    KSRegisterFoundationClasses();
    KSRegisterClasses(kClasses);
}
