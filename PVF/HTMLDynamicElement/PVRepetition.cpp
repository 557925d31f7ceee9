/*
 * Repeats its content elements once per list entry or per counted pass, in each of the three
 * request phases. Each phase method hands eachPass a callback that runs the inherited phase on the
 * children. For each pass, eachPass evaluates the list or count, sets "item" or "index", appends
 * the pass's element-ID component, calls the callback and removes the component again. Only the
 * invoke callback can stop the walk, by answering with a result.
 */
#include "PVF/HTMLDynamicElement/PVRepetition.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequestBudget.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

KS_DEFINE_CLASS(PVRepetition)

namespace {
uintptr_t identity(const void* p) { return reinterpret_cast<uintptr_t>(p); }
}  // namespace

bool PVRepetition::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                           const KSArray* contentElements) {
    return PVGuardInit("PVRepetition: %@", [&] {
        // Nothing of the declaration becomes an attribute: the repetition writes no tag.
        if (!PVConcreteDynamicElement::initWithNameAssociationsContentElements(name, nullptr, contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        list_ = KSRetain(PVBindingNamed(associations, PVHTMLListAttribute));
        item_ = KSRetain(PVBindingNamed(associations, PVHTMLItemAttribute));
        identifier_ = KSRetain(PVBindingNamed(associations, PVHTMLIdentifierAttribute));
        count_ = KSRetain(PVBindingNamed(associations, PVHTMLCountAttribute));
        index_ = KSRetain(PVBindingNamed(associations, PVHTMLIndexAttribute));
        // For example, "count" alone is valid, but "list" with a missing or read-only "item" is
        // not. A bound "index" must be settable even in list mode, where it is never assigned.
        bool valid = (list_ || count_) && (!list_ || (item_ && item_->isValueSettable())) &&
                     (!index_ || index_->isValueSettable());
        if (!valid)
            KSException::raise(KSInvalidArgumentException,
                               "PVRepetition: 'list' or 'count' attributes missing or 'list' is present but 'item' is "
                               "missing, or 'item' is not settable or 'index' is not settable.");
        return true;
    });
}

template <class Pass>
void PVRepetition::eachPass(PVContext* context, Pass&& pass) const {
    KSRef<KSObject> controller = context->componentController();
    // When both "list" and "count" are bound, the list wins and "count" is never read.
    if (list_) {
        // Held for the whole walk: an action may replace the controller's list meanwhile.
        KSRef<KSArray> entries =
            ks_cast<KSArray>(list_->valueWithComponentControllerInContext(controller.get(), context));
        // A missing value, or one that is not an array, gives no passes at all.
        if (!entries) return;
        for (size_t i = 0, n = entries->count(); i < n; ++i) {
            // A row is a turn of a loop the script drives: the request's budget pays for it.
            PVRequestBudget::spend();
            item_->setValueWithComponentControllerInContext(entries->objectAtIndex(i), controller.get(), context);
            if (identifier_) {
                // Evaluated after "item" is set, so the identifier can be taken from the current
                // entry.
                KSRef<KSObject> id = identifier_->valueWithComponentControllerInContext(controller.get(), context);
                // No value gives no component, which the context refuses.
                context->appendElementIDComponent(id ? id->description().get() : nullptr);
            } else {
                context->appendElementIDIndex(i);
            }
            bool stop = pass();
            // The component is removed before the stop check, so the context's element ID is
            // restored on every way out.
            context->deleteLastElementIDComponent();
            if (stop) return;
        }
        return;
    }
    // A count of zero or less gives no passes; "index" is set only in this mode, counting from 0.
    int passes = PVIntegerValueOf(count_->valueWithComponentControllerInContext(controller.get(), context).get());
    for (int i = 0; i < passes; ++i) {
        PVRequestBudget::spend();
        if (index_)
            index_->setValueWithComponentControllerInContext(KSNumber::numberWithInt(i).get(), controller.get(), context);
        context->appendElementIDIndex(static_cast<size_t>(i));
        bool stop = pass();
        context->deleteLastElementIDComponent();
        if (stop) return;
    }
}

void PVRepetition::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    eachPass(context, [&] {
        PVConcreteDynamicElement::prepareForRequestInContext(request, context);
        return false;
    });
}

KSRef<KSObject> PVRepetition::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    KSRef<KSObject> result;
    eachPass(context, [&] {
        result = PVConcreteDynamicElement::invokeActionForRequestInContext(request, context);
        // Any non-null result ends the passes; prepare and generate always answer false and so
        // visit every pass.
        return static_cast<bool>(result);
    });
    return result;
}

void PVRepetition::generateResponseInContext(PVResponse* response, PVContext* context) {
    eachPass(context, [&] {
        PVConcreteDynamicElement::generateResponseInContext(response, context);
        return false;
    });
}

KSRef<KSString> PVRepetition::description() const {
    // Each binding prints as its address in hexadecimal, and an unbound one prints 0.
    return KSString::format("<%@ list: 0x%x item: 0x%x identifier: 0x%x count: 0x%x index: 0x%x>", KSStr(className()),
                            static_cast<unsigned long>(identity(list_.get())),
                            static_cast<unsigned long>(identity(item_.get())),
                            static_cast<unsigned long>(identity(identifier_.get())),
                            static_cast<unsigned long>(identity(count_.get())),
                            static_cast<unsigned long>(identity(index_.get())));
}

void PVRepetition::registerClass(KSClassBuilder<PVRepetition>& c) {
    c.method("list", +[](PVRepetition* self) { return KSRef<PVAssociation>::retain(self->list()); });
    c.method("item", +[](PVRepetition* self) { return KSRef<PVAssociation>::retain(self->item()); });
    c.method("identifier", +[](PVRepetition* self) { return KSRef<PVAssociation>::retain(self->identifier()); });
    c.method("count", +[](PVRepetition* self) { return KSRef<PVAssociation>::retain(self->count()); });
    c.method("index", +[](PVRepetition* self) { return KSRef<PVAssociation>::retain(self->index()); });
}
