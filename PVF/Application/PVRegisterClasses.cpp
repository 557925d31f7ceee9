#include "PVF/Application/PVRegisterClasses.h"

#include "PVF/Application/PVApplication.h"
#include "PVF/Application/PVError.h"
#include "PVF/ApplicationAdaptor/PVApplicationAdaptor.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVElement.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVURL.h"
#include "foundation/Foundation.h"

// Touching staticClass() defines and registers a class. Keep one line per class, grouped by
// directory.
void PVRegisterClasses() {
    KSRegisterFoundationClasses();
    PVApplicationAdaptor::staticClass();
    PVElement::staticClass();
    PVRequest::staticClass();
    PVResponse::staticClass();
    PVContext::staticClass();
    PVURL::staticClass();
    PVURN::staticClass();
    PVApplication::staticClass();
    PVError::staticClass();
}
