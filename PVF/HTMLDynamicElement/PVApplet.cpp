/*
 * Defines the "applet" and "param" tags. PVApplet adds only its tag name and leaves the rest to
 * the base element. PVParam removes "value" and "action" from the bindings that pass through to
 * the tag, and writes "value" itself when rendering. When "action" is bound, that attribute is the
 * context's page URL. In the invoke pass, the action runs only when the request's sender ID equals
 * the context's current element ID.
 */
#include "PVF/HTMLDynamicElement/PVApplet.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

KS_DEFINE_CLASS(PVApplet)
KS_DEFINE_CLASS(PVParam)

KSRef<KSString> PVApplet::elementName() const {
    // Allocated once and never released, so every call returns the same string and nothing is
    // destroyed at exit.
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("applet"));
    return *tag;
}

bool PVParam::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                      const KSArray*) {
    return PVGuardInit("PVParam: %@", [&] {
        // "value" and "action" are removed so they never reach the tag as raw attributes; "name"
        // stays in and passes through.
        KSRef<KSMutableDictionary> rest = PVBindingsWithout(associations, {PVHTMLValueAttribute, PVHTMLActionAttribute});
        // The base gets no content elements, so any body declared inside a param is dropped.
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), nullptr))
            KSException::raise(KSGenericException, "Superclass initialization.");
        value_ = KSRetain(PVBindingNamed(associations, PVHTMLValueAttribute));
        action_ = KSRetain(PVBindingNamed(associations, PVHTMLActionAttribute));
        // Both bound or both unbound raises; for example, "value" bound and "action" not gives
        // true != false and passes.
        if (static_cast<bool>(value_) == static_cast<bool>(action_))
            KSException::raise(KSInvalidArgumentException, "'value' or 'action' are both present or are both missing.");
        // Checked against the original declaration, so "name" must be declared even though it is
        // only passed through.
        if (!PVBindingNamed(associations, PVHTMLNameAttribute))
            KSException::raise(KSInvalidArgumentException, "'name' attribute missing.");
        return true;
    });
}

KSRef<KSString> PVParam::elementName() const {
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("param"));
    return *tag;
}

KSRef<KSMutableDictionary> PVParam::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                           PVContext* context) const {
    KSRef<KSMutableDictionary> attributes = PVHTMLDynamicElement::attributeDictionaryWithResponseInContext(response, context);
    // With an action, the rendered value is the context's page URL, which leads the applet's
    // request back to this element.
    if (action_) {
        attributes->setObjectForKey(context->pageURL(), PVHTMLValueAttribute);
    } else if (KSRef<KSString> text = PVEvaluateText(value_.get(), context)) {
        attributes->setObjectForKey(text, PVHTMLValueAttribute);
    } else {
        KSLog("PVParam: no 'value' attribute evaulates to nil");
    }
    return attributes;
}

KSRef<KSObject> PVParam::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    // A null request has no sender ID, so nothing runs.
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    // Any other sender ID yields none, leaving the request to the element it names.
    if (!action_ || !sender || !context->elementIDIsEqualTo(sender.get())) return nullptr;
    return PVEvaluate(action_.get(), context);
}

KSRef<KSString> PVParam::description() const {
    // Prints the two associations' addresses rather than their values, so 0x0 marks an unbound
    // one.
    return KSString::format("<%@ value = 0x%x, action = 0x%x>", PVHTMLDynamicElement::description(),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(value_.get())),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(action_.get())));
}
