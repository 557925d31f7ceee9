/*
 * Implements the container and the element whose tag name is declared. Both pull the constant
 * elementName out of the bindings through one shared helper, then hand the rest to the base
 * template initialiser. Both render through renderTag with the stored name. The container passes
 * its body and the generic container class; the element passes no body and the generic element
 * class, and also drops any content at initialisation.
 */
#include "PVF/HTMLDynamicElement/PVGenericContainer.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVGenericContainer)
KS_DEFINE_CLASS(PVGenericElement)

namespace {
// The declared bindings without "elementName"; `tag` receives a copy of the constant's text.
KSRef<KSMutableDictionary> takeTagName(const char* guardPrefix, const KSDictionary* associations,
                                       KSRef<KSString>& tag) {
    // Raises unless elementName is bound and not settable, or when it yields nothing. The constant
    // is evaluated with a null component and a null application.
    return PVGuardInit(guardPrefix, [&] {
        KSRef<KSMutableDictionary> rest = PVBindingsWithout(associations, {PVHTMLElementNameAttribute});
        KSRef<KSString> key = KSStr(PVHTMLElementNameAttribute);
        PVAssociation* binding = PVBindingNamed(associations, PVHTMLElementNameAttribute);
        if (!binding || binding->isValueSettable())
            KSException::raise(KSInvalidArgumentException, "%@ attribute must be present and it must be a constant.",
                               key);
        KSRef<KSObject> value = binding->valueWithComponentControllerApplication(nullptr, nullptr);
        if (!value) KSException::raise(KSInvalidArgumentException, "Cannot evaulate %@.", key);
        // The element keeps a fresh string made from the value's description text, not the value
        // itself.
        tag = KSStr(value->description()->view());
        return rest;
    });
}

}  // namespace

// The base's template initialiser runs outside this class's guard: it guards its own work
// with its own prefix, and prefixes must not pile up.

bool PVGenericContainer::initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                          PVElement* templateElement) {
    // A raise from the tag check carries this class's prefix, and the base initialiser is then
    // never run.
    KSRef<KSMutableDictionary> rest = takeTagName("PVGenericContainer: %@", associations, elementName_);
    return PVHTMLDynamicElement::initWithNameAssociationsTemplate(name, rest.get(), templateElement);
}

void PVGenericContainer::generateResponseInContext(PVResponse* response, PVContext* context) {
    // The attributes are rebuilt on every generation, so bound attribute values are evaluated for
    // each response.
    renderTag(response, context, elementName_.get(),
              attributeDictionaryWithResponseInContext(response, context).get(), contentElements_.get(),
              PVHTMLGenericContainer::staticClass());
}

// Empty: this class adds nothing to its builder.
void PVGenericContainer::registerClass(KSClassBuilder<PVGenericContainer>&) {}

bool PVGenericElement::initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                        PVElement* templateElement) {
    KSRef<KSMutableDictionary> rest = takeTagName("PVGenericElement: %@", associations, elementName_);
    return PVHTMLDynamicElement::initWithNameAssociationsTemplate(name, rest.get(), templateElement);
}

bool PVGenericElement::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                               const KSArray*) {
    // The base always receives null content, so no body survives initialisation through either
    // initialiser.
    return PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, associations, nullptr);
}

void PVGenericElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    renderTag(response, context, elementName_.get(),
              attributeDictionaryWithResponseInContext(response, context).get(), nullptr,
              PVHTMLGenericElement::staticClass());
}

// Empty, like the container's.
void PVGenericElement::registerClass(KSClassBuilder<PVGenericElement>&) {}
