/*
 * Answers with HTTP status 204 and writes no body; "element" is registered as a class method that
 * makes a fresh instance per call.
 */
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"

#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVNoContentElement)

KSRef<PVNoContentElement> PVNoContentElement::element() { return KSMake<PVNoContentElement>(); }

void PVNoContentElement::generateResponseInContext(PVResponse* response, PVContext*) { response->setStatus(204); }

void PVNoContentElement::registerClass(KSClassBuilder<PVNoContentElement>& c) {
    c.classMethod("element", &PVNoContentElement::element);
}
