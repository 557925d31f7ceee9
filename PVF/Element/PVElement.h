#pragma once
// Root of everything that stands in a page's element tree.
//
// The request cycle sends the three request operations in this order:
// prepareForRequest:inContext: (take form values), invokeActionForRequest:inContext: (the
// element whose identifier equals the request's sender ID runs its action and answers the
// next page, or none) and generateResponse:inContext: (append HTML).
//
// Elements are made once per template and shared by every request, so an element keeps no
// per-request data in its own fields: what varies lives in the context and the component
// controller. A container appends each child's index to the context's element identifier
// before handing an operation on and removes it afterwards (PVContext::appendElementIDIndex /
// deleteLastElementIDComponent).

#include "foundation/Foundation.h"

class PVRequest;
class PVResponse;
class PVContext;

class PVElement : public KSObject {
    KS_DECLARE_CLASS(PVElement, KSObject)
public:
    static void registerClass(KSClassBuilder<PVElement>& c);
    PVElement() = default;

    // "prepareForRequest:inContext:" — the default does nothing.
    virtual void prepareForRequestInContext(PVRequest* request, PVContext* context);
    // "invokeActionForRequest:inContext:" — the default answers none.
    virtual KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context);
    // "generateResponse:inContext:" — the default appends nothing.
    virtual void generateResponseInContext(PVResponse* response, PVContext* context);
};
