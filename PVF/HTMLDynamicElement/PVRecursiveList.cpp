/*
 * Runs one of three request phases over a tree of entries by recursion. Each public phase method
 * calls walk at depth 0. Walk evaluates "list" in the component controller and assigns each entry
 * through "item". It then runs the inherited phase on the body under the entry's index, and calls
 * itself one level deeper at the same element ID. The depth argument is checked against
 * PVRecursiveListMaximumDepth before anything is evaluated.
 */
#include "PVF/HTMLDynamicElement/PVRecursiveList.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/Element/PVContext.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

KS_DEFINE_CLASS(PVRecursiveList)

namespace {
uintptr_t identity(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace

bool PVRecursiveList::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                              const KSArray* contentElements) {
    // No guard and no message of its own: a bad declaration makes the factory raise its
    // "Cannot initialize dyamic element" error.
    if (!PVConcreteDynamicElement::initWithNameAssociationsContentElements(name, nullptr, contentElements))
        return false;
    list_ = KSRetain(PVBindingNamed(associations, PVHTMLListAttribute));
    item_ = KSRetain(PVBindingNamed(associations, PVHTMLItemAttribute));
    stack_ = KSRetain(PVBindingNamed(associations, "stack"));
    // All three bindings must be present, and "item" and "stack" must accept assignment; "list" is
    // only read.
    return list_ && item_ && stack_ && item_->isValueSettable() && stack_->isValueSettable();
}

KSRef<KSObject> PVRecursiveList::walk(Phase phase, PVRequest* request, PVResponse* response, PVContext* context,
                                      int depth) {
    // Depths 0 to 512 run and the call at depth 513 raises, so at most 513 levels of entries are
    // visited.
    if (depth > PVRecursiveListMaximumDepth)
        KSException::raise(KSGenericException, "PVRecursiveList: lists nested deeper than %d levels.",
                           PVRecursiveListMaximumDepth);
    KSRef<KSObject> controller = context->componentController();
    KSRef<KSObject> value = list_->valueWithComponentControllerInContext(controller.get(), context);
    // No value ends this level with no result, which is what stops the recursion at a leaf; an
    // empty array stops it too, since the loop never runs.
    if (!value) return nullptr;
    KSRef<KSArray> entries = ks_cast<KSArray>(value);
    // A single non-array value is treated as a one-entry list, so a binding that always yields
    // some object descends until the depth limit.
    if (!entries) entries = KSArray::arrayWithObjects({value});
    KSRef<KSObject> result;
    // The loop also ends as soon as an invoke pass, at this level or below it, returns a result.
    for (size_t i = 0, n = entries->count(); i < n && !result; ++i) {
        KSObject* entry = entries->objectAtIndex(i);
        item_->setValueWithComponentControllerInContext(entry, controller.get(), context);
        // The entry's index is the last ID component only while the entry's body runs.
        context->appendElementIDIndex(i);
        switch (phase) {
        case Phase::Prepare:
            PVConcreteDynamicElement::prepareForRequestInContext(request, context);
            break;
        case Phase::Invoke:
            result = PVConcreteDynamicElement::invokeActionForRequestInContext(request, context);
            break;
        case Phase::Generate:
            PVConcreteDynamicElement::generateResponseInContext(response, context);
            break;
        }
        context->deleteLastElementIDComponent();
        // The entry's own children come next, at this element's ID, unless the entry's body
        // already answered the action.
        if (!result) result = walk(phase, request, response, context, depth + 1);
        // The nested level has moved "item" on; put this level's entry back.
        item_->setValueWithComponentControllerInContext(entry, controller.get(), context);
    }
    return result;
}

void PVRecursiveList::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    walk(Phase::Prepare, request, nullptr, context, 0);
}

KSRef<KSObject> PVRecursiveList::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    return walk(Phase::Invoke, request, nullptr, context, 0);
}

void PVRecursiveList::generateResponseInContext(PVResponse* response, PVContext* context) {
    walk(Phase::Generate, nullptr, response, context, 0);
}

KSRef<KSString> PVRecursiveList::description() const {
    // Each binding prints as its address in hexadecimal, and an unbound one prints 0.
    return KSString::format("<%@ list: 0x%x item: 0x%x stack: 0x%x>", KSStr(className()),
                            static_cast<unsigned long>(identity(list_.get())),
                            static_cast<unsigned long>(identity(item_.get())),
                            static_cast<unsigned long>(identity(stack_.get())));
}

void PVRecursiveList::registerClass(KSClassBuilder<PVRecursiveList>& c) {
    c.method("list", +[](PVRecursiveList* self) { return KSRef<PVAssociation>::retain(self->list()); });
    c.method("item", +[](PVRecursiveList* self) { return KSRef<PVAssociation>::retain(self->item()); });
    c.method("stack", +[](PVRecursiveList* self) { return KSRef<PVAssociation>::retain(self->stack()); });
}
