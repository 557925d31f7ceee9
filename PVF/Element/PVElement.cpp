/*
 * Supplies the do-nothing defaults of the three request passes and registers them under their
 * message names, so subclasses override only the passes they take part in.
 */
#include "PVF/Element/PVElement.h"

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"

KS_DEFINE_CLASS(PVElement)

void PVElement::prepareForRequestInContext(PVRequest*, PVContext*) {}

// Answering none lets a container's invoke pass continue with the next child.
KSRef<KSObject> PVElement::invokeActionForRequestInContext(PVRequest*, PVContext*) { return nullptr; }

void PVElement::generateResponseInContext(PVResponse*, PVContext*) {}

// The message names are the keyword forms of the three virtual methods.
void PVElement::registerClass(KSClassBuilder<PVElement>& c) {
    c.method("prepareForRequest:inContext:", &PVElement::prepareForRequestInContext);
    c.method("invokeActionForRequest:inContext:", &PVElement::invokeActionForRequestInContext);
    c.method("generateResponse:inContext:", &PVElement::generateResponseInContext);
}
