/*
 * Writes no tag of its own; it prepares, invokes and renders its body only while "condition"
 * yields something. Each pass evaluates the condition again. If the condition changes between
 * passes, the body may be walked in one pass and skipped in another.
 */
#include "PVF/HTMLDynamicElement/PVConditional.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

KS_DEFINE_CLASS(PVConditional)

bool PVConditional::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                            const KSArray* contentElements) {
    // Errors raised inside are prefixed "PVConditional: ".
    return PVGuardInit("PVConditional: %@", [&] {
        // Nothing of the declaration becomes an attribute: the conditional writes no tag.
        if (!PVConcreteDynamicElement::initWithNameAssociationsContentElements(name, nullptr, contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        condition_ = KSRetain(PVBindingNamed(associations, PVHTMLConditionAttribute));
        // "condition" must be the only declared binding; for example, "condition" plus one other
        // gives a count of 2 and raises. A null dictionary fails on the first test, before count
        // is reached.
        if (!condition_ || associations->count() != 1)
            KSException::raise(KSGenericException,
                               "Missing 'condition' attribute in PVCondition initialization or too many attributes.");
        return true;
    });
}

bool PVConditional::holds(PVContext* context) const {
    // Any non-null value counts as true, whatever its content.
    return PVIsTrue(condition_.get(), context);
}

void PVConditional::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    if (holds(context)) PVConcreteDynamicElement::prepareForRequestInContext(request, context);
}

KSRef<KSObject> PVConditional::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    // A false condition yields none, so no element in the body can answer the request.
    return holds(context) ? PVConcreteDynamicElement::invokeActionForRequestInContext(request, context) : nullptr;
}

void PVConditional::generateResponseInContext(PVResponse* response, PVContext* context) {
    if (holds(context)) PVConcreteDynamicElement::generateResponseInContext(response, context);
}

KSRef<KSString> PVConditional::description() const {
    return KSString::format("<%@ condition: 0x%x>", PVConcreteDynamicElement::description(),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(condition_.get())));
}

void PVConditional::registerClass(KSClassBuilder<PVConditional>& c) {
    // Exposes the association under "condition", retained for the caller.
    c.method("condition", +[](PVConditional* self) { return KSRef<PVAssociation>::retain(self->condition()); });
}
