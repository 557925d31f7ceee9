/*
 * Small helpers every element uses to pick its own bindings out of a declaration and to evaluate
 * or assign them through the context's current component controller. Each helper accepts a null
 * dictionary or association.
 */
#include "PVF/HTMLDynamicElement/PVBindings.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/Element/PVContext.h"

PVAssociation* PVBindingNamed(const KSDictionary* associations, std::string_view name) {
    // A null dictionary yields none.
    return associations ? ks_cast<PVAssociation>(associations->objectForKey(name)) : nullptr;
}

KSRef<KSMutableDictionary> PVBindingsWithout(const KSDictionary* associations,
                                             std::initializer_list<std::string_view> names) {
    // Always a new mutable copy, so callers can edit it without touching the declaration; a null
    // dictionary gives an empty one.
    KSRef<KSMutableDictionary> rest = associations ? associations->mutableCopy() : KSMutableDictionary::dictionary();
    for (std::string_view name : names) rest->removeObjectForKey(KSStr(name).get());
    return rest;
}

KSRef<KSObject> PVEvaluate(const PVAssociation* association, PVContext* context) {
    if (!association) return nullptr;
    return association->valueWithComponentControllerInContext(context->componentController().get(), context);
}

void PVAssign(const PVAssociation* association, KSObject* value, PVContext* context) {
    if (association)
        association->setValueWithComponentControllerInContext(value, context->componentController().get(), context);
}

bool PVIsTrue(const PVAssociation* association, PVContext* context) {
    // Tests only for non-null: unbound, or yielding nothing, is false; any object, whatever its
    // content, is true.
    return static_cast<bool>(PVEvaluate(association, context));
}

KSRef<KSString> PVEvaluateText(const PVAssociation* association, PVContext* context) {
    KSRef<KSObject> value = PVEvaluate(association, context);
    // A value without text still yields its description; only a missing value gives none.
    return value ? value->description() : nullptr;
}
