/*
 * Implements the URL-valued elements. Initialisation asks the subclass for its two attribute
 * names, removes both from the passed-through bindings and keeps exactly one of them. Response
 * generation writes the URL attribute from either the page URL or src's value. The invoke pass
 * answers a request addressed to this element with the value binding. The five subclasses get
 * their names from a macro that returns shared constant strings.
 */
#include "PVF/HTMLDynamicElement/PVHTMLURLValuedElement.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"

KS_DEFINE_CLASS(PVHTMLURLValuedElement)
KS_DEFINE_CLASS(PVImage)
KS_DEFINE_CLASS(PVFrame)
KS_DEFINE_CLASS(PVEmbeddedObject)
KS_DEFINE_CLASS(PVBackgroundSound)
KS_DEFINE_CLASS(PVBody)

bool PVHTMLURLValuedElement::initWithNameAssociationsContentElements(const KSString* name,
                                                                     const KSDictionary* associations,
                                                                     const KSArray* contentElements) {
    // The names are fetched before the guard is entered, so a class that lacks them raises here,
    // before anything else is checked.
    KSRef<KSString> urlName = urlAttributeName();
    KSRef<KSString> valueName = valueAttributeName();
    return PVGuardInit("PVHTMLURLValuedElement: %@", [&] {
        KSRef<KSMutableDictionary> rest =
            associations ? associations->mutableCopy() : KSMutableDictionary::dictionary();
        // Removed from a copy, so the caller's dictionary is untouched and the base never writes
        // either one as a plain attribute.
        rest->removeObjectForKey(urlName.get());
        rest->removeObjectForKey(valueName.get());
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), contentElements))
            return false;
        if (associations) {
            src_ = KSRetain(ks_cast<PVAssociation>(associations->objectForKey(urlName.get())));
            value_ = KSRetain(ks_cast<PVAssociation>(associations->objectForKey(valueName.get())));
        }
        // Comparing the two presence flags raises both when neither is bound and when both are;
        // src alone or value alone passes.
        if (static_cast<bool>(src_) == static_cast<bool>(value_))
            KSException::raise(KSGenericException,
                               "PVHTMLURLValuedElement: no '%@' and 'value' attributes or both are present.", urlName);
        return true;
    });
}

KSRef<KSString> PVHTMLURLValuedElement::urlAttributeName() const {
    KSException::raise(KSGenericException, "%@ must implement urlAttributeName.", KSStr(className()));
}

KSRef<KSString> PVHTMLURLValuedElement::valueAttributeName() const {
    KSException::raise(KSGenericException, "%@ must implement valueAttributeName.", KSStr(className()));
}

KSRef<KSMutableDictionary> PVHTMLURLValuedElement::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                                          PVContext* context) const {
    KSRef<KSMutableDictionary> attributes = PVHTMLDynamicElement::attributeDictionaryWithResponseInContext(response, context);
    KSRef<KSString> urlName = urlAttributeName();
    if (value_) {
        // The value binding is not evaluated here; only the invoke pass runs it.
        attributes->setObjectForKey(context->pageURL(), urlName.get());
    } else if (KSRef<KSObject> url = PVEvaluate(src_.get(), context)) {
        attributes->setObjectForKey(url->description(), urlName.get());
    } else {
        KSLog("%@: url attributes not specified.", urlName);
    }
    return attributes;
}

KSRef<KSObject> PVHTMLURLValuedElement::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    // All three must hold: a value binding, a sender, and a sender equal to this element's ID.
    // Anything else, a src-bound image for one, searches the children as usual.
    if (value_ && sender && context->elementIDIsEqualTo(sender.get()))
        return PVEvaluate(value_.get(), context);
    return PVHTMLDynamicElement::invokeActionForRequestInContext(request, context);
}

// The names are asked for on every generation; strings never change, so one of each serves.
#define PV_URL_VALUED_NAME(Self, Method, Text)                                        \
    KSRef<KSString> Self::Method() const {                                            \
        static const KSRef<KSString>* name = new KSRef<KSString>(KSStr(Text));        \
        return *name;                                                                 \
    }
// Expands to one subclass's three name methods, each keeping its string in a function-local static
// made on the first call.
#define PV_URL_VALUED_NAMES(Self, Tag, Url, Value)   \
    PV_URL_VALUED_NAME(Self, elementName, Tag)       \
    PV_URL_VALUED_NAME(Self, urlAttributeName, Url)  \
    PV_URL_VALUED_NAME(Self, valueAttributeName, Value)

// Each line fixes one subclass's names; changing a URL or value name here also changes which
// bindings initialisation takes out.
PV_URL_VALUED_NAMES(PVImage, "img", "src", "value")
PV_URL_VALUED_NAMES(PVFrame, "frame", "src", "value")
PV_URL_VALUED_NAMES(PVEmbeddedObject, "embed", "src", "value")
PV_URL_VALUED_NAMES(PVBackgroundSound, "bgsound", "src", "value")
PV_URL_VALUED_NAMES(PVBody, "body", "background", "backgroundValue")
