#pragma once
// An action result that answers "204 No Content", so the browser stays on its page (the
// result of a click on a disabled hyperlink). Made per request, never declared in templates.

#include "PVF/Element/PVElement.h"

class PVNoContentElement : public PVElement {
    KS_DECLARE_CLASS(PVNoContentElement, PVElement)
public:
    PVNoContentElement() = default;
    // "element"
    static KSRef<PVNoContentElement> element();

    // Sets the status to 204 and writes nothing.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVNoContentElement>& c);
};
