#include "PVF/Element/PVElement.h"

KS_DEFINE_CLASS(PVElement)

void PVElement::prepareForRequestInContext(PVRequest*, PVContext*) {}

KSRef<KSObject> PVElement::invokeActionForRequestInContext(PVRequest*, PVContext*) { return nullptr; }

void PVElement::generateResponseInContext(PVResponse*, PVContext*) {}
