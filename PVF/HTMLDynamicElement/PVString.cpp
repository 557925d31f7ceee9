/*
 * Writes the text of one bound value into the response at generation time by wrapping it in an
 * unnamed HTML element.
 */
#include "PVF/HTMLDynamicElement/PVString.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVString)

bool PVString::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                       const KSArray* contentElements) {
    (void)contentElements;
    return PVGuardInit("PVString: %@", [&] {
        // The superclass gets no associations and no content, so no binding becomes an attribute
        // and the template body is dropped.
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, nullptr, nullptr))
            KSException::raise(KSGenericException, "Superclass initialization.");
        value_ = KSRetain(PVBindingNamed(associations, PVHTMLValueAttribute));
        if (!value_) KSException::raise(KSInvalidArgumentException, "no 'value' attribute specified.");
        return true;
    });
}

void PVString::generateResponseInContext(PVResponse* response, PVContext* context) {
    KSRef<KSObject> value = PVEvaluate(value_.get(), context);
    // A null value writes nothing, and so does a null description below.
    if (!value) return;
    KSRef<KSString> text = value->description();
    if (!text) return;
    // A nameless element whose content is the text writes no tag of its own, only the text.
    KSRef<PVHTMLElement> element = PVHTMLElement::elementWithNameAttributeStringContentElements(nullptr, text.get(), nullptr);
    if (element) element->generateResponseInContext(response, context);
}

void PVString::registerClass(KSClassBuilder<PVString>& c) {
    c.method("value", +[](PVString* self) { return KSRef<PVAssociation>::retain(self->value()); });
}
