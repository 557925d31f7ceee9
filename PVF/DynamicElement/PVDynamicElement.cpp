/*
 * Builds dynamic elements by class name and drives their children through the three request
 * phases. The factory looks the name up as a class and recreates the element through the class the
 * name denotes, then calls the initializer. A concrete element keeps its template's content
 * elements, pushing each child's index onto the context's element ID while visiting that child. An
 * HTML dynamic element merges a matching template tag's static attributes with its declared
 * bindings. When rendering, it evaluates those bindings into strings and hands them to a static
 * HTML element chosen by tag name.
 */
#include "PVF/DynamicElement/PVDynamicElement.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/Element/PVResponse.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVDynamicElement)
KS_DEFINE_CLASS(PVConcreteDynamicElement)
KS_DEFINE_CLASS(PVHTMLDynamicElement)

// ---- PVDynamicElement ------------------------------------------------------------------------

KSRef<PVDynamicElement> PVDynamicElement::elementWithNameAssociationsTemplate(const KSString* name,
                                                                              const KSDictionary* associations,
                                                                              PVElement* templateElement) {
    return elementOfClassWithNameAssociationsTemplate(staticClass(), name, associations, templateElement);
}

KSRef<PVDynamicElement> PVDynamicElement::elementOfClassWithNameAssociationsTemplate(KSClass* receiver,
                                                                                     const KSString* name,
                                                                                     const KSDictionary* associations,
                                                                                     PVElement* templateElement) {
    // No name gives no element, and so does a name that matches no class, or one that is not a
    // dynamic element.
    if (!name) return nullptr;
    auto typeName = KSRef<const KSString>::retain(name);
    KSClass* cls = KSClassFromString(name->UTF8String());
    // The old spelling "PVHyperLink" is accepted as "PVHyperlink", and the warning is logged only
    // on the first such lookup.
    if (!cls && name->isEqualTo(u"PVHyperLink")) {
        // Once per process: the factory is a class operation, handed no runtime of its own.
        if (PVRuntime::host().isFirstNotice("PVHyperLink"))
            KSLog("*** WARNING: PVHyperLink will be changed to PVHyperlink after PVF Beta 1.");
        typeName = KSStr("PVHyperlink");
        cls = KSClassFromString("PVHyperlink");
    }
    if (!cls) return nullptr;
    // When the named class is not the receiver, the call repeats with the named class as receiver.
    // Called on PVDynamicElement with "PVHyperlink", it recurses once and then creates a
    // PVHyperlink. The named class only has to be a subclass of PVDynamicElement, not of the
    // receiver.
    if (cls != receiver) {
        if (!cls->isSubclassOfClass(staticClass())) return nullptr;
        return elementOfClassWithNameAssociationsTemplate(cls, typeName.get(), associations, templateElement);
    }
    KSRef<PVDynamicElement> element = ks_cast<PVDynamicElement>(cls->createInstance());
    // Unlike the "no such class" cases, an instance that is not a dynamic element or refuses
    // initialization raises rather than returning none.
    if (!element || !element->initWithNameAssociationsTemplate(typeName.get(), associations, templateElement))
        KSException::raise(KSInvalidArgumentException,
                           "\n\tCannot initialize dyamic element named %@: associations: %@: template:%@", typeName,
                           associations, templateElement);
    return element;
}

// The base accepts any arguments, so subclasses decide what a valid declaration is.
bool PVDynamicElement::initWithNameAssociationsTemplate(const KSString*, const KSDictionary*, PVElement*) {
    return true;
}

void PVDynamicElement::registerClass(KSClassBuilder<PVDynamicElement>& c) {
    c.classMethod("elementWithName:associations:template:",
                  +[](KSClassSelf self, const KSString* name, const KSDictionary* associations,
                      PVElement* templateElement) {
                      return elementOfClassWithNameAssociationsTemplate(self.cls, name, associations, templateElement);
                  });
    c.method("initWithName:associations:template:", &PVDynamicElement::initWithNameAssociationsTemplate);
}

// ---- PVConcreteDynamicElement ------------------------------------------------------------------

bool PVConcreteDynamicElement::initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                                PVElement* templateElement) {
    // The template must be an HTML element, otherwise KSInvalidArgumentException is raised inside
    // the guard; its content elements become this element's children.
    auto* html = PVGuardInit("PVConcreteDynamicElement: %@", [&] {
        auto* t = ks_cast<PVHTMLElement>(templateElement);
        if (!t) KSException::raise(KSInvalidArgumentException, "Not an HTML template.");
        return t;
    });
    return initWithNameAssociationsContentElements(name, associations, html->contentElements().get());
}

bool PVConcreteDynamicElement::initWithNameAssociationsContentElements(const KSString*, const KSDictionary*,
                                                                       const KSArray* contentElements) {
    // No content array is allowed; the three phase walks below then do nothing.
    contentElements_ = KSRetain(contentElements);
    return true;
}

void PVConcreteDynamicElement::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    if (!contentElements_) return;
    for (size_t i = 0, n = contentElements_->count(); i < n; ++i) {
        auto* child = static_cast<PVElement*>(contentElements_->objectAtIndex(i));
        // Each child runs with its index appended to the element ID, so under ID "0.3" the
        // children see "0.3.0", "0.3.1", and so on. Removing the component afterwards restores the
        // ID for the next sibling.
        context->appendElementIDIndex(i);
        child->prepareForRequestInContext(request, context);
        context->deleteLastElementIDComponent();
    }
}

KSRef<KSObject> PVConcreteDynamicElement::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    if (!contentElements_) return nullptr;
    for (size_t i = 0, n = contentElements_->count(); i < n; ++i) {
        auto* child = static_cast<PVElement*>(contentElements_->objectAtIndex(i));
        context->appendElementIDIndex(i);
        KSRef<KSObject> result = child->invokeActionForRequestInContext(request, context);
        // The ID component is removed before the early return, so the context is left as it was
        // found.
        context->deleteLastElementIDComponent();
        // The first child that answers an action result ends the walk; later children are not
        // asked.
        if (result) return result;
    }
    return nullptr;
}

void PVConcreteDynamicElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    if (!contentElements_) return;
    for (size_t i = 0, n = contentElements_->count(); i < n; ++i) {
        auto* child = static_cast<PVElement*>(contentElements_->objectAtIndex(i));
        context->appendElementIDIndex(i);
        child->generateResponseInContext(response, context);
        context->deleteLastElementIDComponent();
    }
}

void PVConcreteDynamicElement::registerClass(KSClassBuilder<PVConcreteDynamicElement>& c) {
    c.method("initWithName:associations:contentElements:",
             &PVConcreteDynamicElement::initWithNameAssociationsContentElements);
    c.method("contentElements", &PVConcreteDynamicElement::contentElements);
}

// ---- PVHTMLDynamicElement ----------------------------------------------------------------------

namespace {
// The tag's own name, or none for elements that have none (text, or classes that do not say).
KSRef<KSString> tagNameOf(PVHTMLElement* e) {
    // Elements whose class does not override elementName raise; that is treated here as having no
    // tag.
    try {
        return e->elementName();
    } catch (const KSException&) {
        return nullptr;
    }
}
}  // namespace

bool PVHTMLDynamicElement::initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                            PVElement* templateElement) {
    // The tag comes from the subclass's elementName; it is used to find a matching element in the
    // template.
    KSRef<KSString> tag = elementName();
    KSRef<KSArray> content;
    KSRef<KSMutableDictionary> merged = PVGuardInit("PVHTMLDynamicElement: %@", [&] {
        auto* html = ks_cast<PVHTMLElement>(templateElement);
        if (templateElement && !html)
            KSException::raise(KSInvalidArgumentException, "Non-html template in initialization.");
        KSRef<KSArray> templateContent = html ? html->contentElements() : nullptr;
        PVHTMLElement* adopted = nullptr;
        // With no tag nothing can match, so the loop does not run and the whole template content
        // is kept.
        for (size_t i = 0, n = templateContent ? templateContent->count() : 0; i < n && tag; ++i) {
            auto* candidate = ks_cast<PVHTMLElement>(templateContent->objectAtIndex(i));
            if (!candidate) continue;
            KSRef<KSString> candidateTag = tagNameOf(candidate);
            // Only the first child with the same tag is adopted. Given <a href="x">...</a> in the
            // template of an "a" element, that child's attributes and content are taken over.
            if (candidateTag && candidateTag->isEqualToString(tag.get())) {
                adopted = candidate;
                break;
            }
        }
        auto all = KSMutableDictionary::dictionary();
        if (adopted) {
            if (KSRef<KSDictionary> attributes = adopted->attributeDictionary())
                attributes->forEach([&](KSObject* key, KSObject* value) {
                    // Each static attribute of the adopted tag becomes a constant association
                    // under the same key.
                    all->setObjectForKey(PVAssociation::associationWithValue(value), key);
                });
            content = adopted->contentElements();
        } else {
            content = templateContent;
        }
        // Declared bindings are added last, so they replace a static attribute of the same name; a
        // key-path "href" wins over href="x".
        if (associations) all->addEntriesFromDictionary(associations);
        return all;
    });
    return initWithNameAssociationsContentElements(name, merged.get(), content.get());
}

bool PVHTMLDynamicElement::initWithNameAssociationsContentElements(const KSString* name,
                                                                   const KSDictionary* associations,
                                                                   const KSArray* contentElements) {
    return PVGuardInit("PVHTMLDynamicElement: %@", [&] {
        if (!PVConcreteDynamicElement::initWithNameAssociationsContentElements(name, associations, contentElements))
            KSException::raise(KSGenericException, "Superclass Init");
        // An empty dictionary stands in when there are no associations.
        associations_ = associations ? ks_cast<KSDictionary>(associations->copy()) : KSDictionary::dictionary();
        return true;
    });
}

// Every subclass must override this with its tag name; the base always raises.
KSRef<KSString> PVHTMLDynamicElement::elementName() const {
    KSException::raise(KSGenericException, "%@ must implement - elementName", KSStr(className()));
}

KSRef<KSMutableDictionary> PVHTMLDynamicElement::attributeDictionaryWithResponseInContext(PVResponse*,
                                                                                        PVContext* context) const {
    auto attributes = KSMutableDictionary::dictionary();
    if (!associations_) return attributes;
    KSRef<KSObject> controller = context ? context->componentController() : nullptr;
    // Each binding is evaluated against the context's controller. A value of none leaves the
    // attribute out, and any other value is written as its description; a constant 5 under "size"
    // becomes size = "5".
    associations_->forEach([&](KSObject* key, KSObject* value) {
        auto* association = static_cast<const PVAssociation*>(value);
        if (KSRef<KSObject> v = association->valueWithComponentControllerInContext(controller.get(), context))
            attributes->setObjectForKey(v->description(), key);
    });
    return attributes;
}

void PVHTMLDynamicElement::generateResponseInContext(PVResponse* response, PVContext* context) {
    KSRef<KSString> tag = elementName();
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    KSClass* cls = PVHTMLElement::_elementClassForName(tag.get());
    // Children are passed on when the tag has no static class, when the class is not an attributed
    // element, or when it is an attributed container. An attributed non-container class gets none.
    bool container = !cls || !cls->isSubclassOfClass(PVHTMLAttributedElement::staticClass()) ||
                     cls->isSubclassOfClass(PVHTMLAttributedContainer::staticClass());
    // A static class that cannot hold children (img, embed, ...) is given none: whatever the
    // template put between the dynamic element's tags has no place inside such a tag.
    const KSArray* content = container ? contentElements_.get() : nullptr;
    if (!cls) {
        // An unknown tag falls back to a generic container when there is content and to a generic
        // element otherwise.
        cls = content ? PVHTMLGenericContainer::staticClass() : PVHTMLGenericElement::staticClass();
    }
    KSRef<PVElement> element =
        PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(cls, tag.get(), attributes.get(), content);
    element->generateResponseInContext(response, context);
}

// The element comes from the tag-name factory first. The fallback class is used only when that
// factory returns none, and when no fallback is given the choice between generic container and
// generic element depends on whether there is content.
void PVHTMLDynamicElement::renderTag(PVResponse* response, PVContext* context, const KSString* tag,
                                     const KSDictionary* attributes, const KSArray* content, KSClass* fallback) {
    KSRef<PVHTMLElement> element =
        PVHTMLElement::elementWithNameAttributeDictionaryContentElements(tag, attributes, content);
    if (!element) {
        if (!fallback)
            fallback = content ? PVHTMLGenericContainer::staticClass() : PVHTMLGenericElement::staticClass();
        element = PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(fallback, tag, attributes,
                                                                                         content);
    }
    element->generateResponseInContext(response, context);
}

KSRef<KSString> PVHTMLDynamicElement::description() const {
    return KSString::format("<%@ self = 0x%x associations = %@ content elements = %@", KSStr(className()),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)), associations_,
                            contentElements_);
}

// These selector names expose the accessors and the attribute evaluation to code that sends
// messages by name.
void PVHTMLDynamicElement::registerClass(KSClassBuilder<PVHTMLDynamicElement>& c) {
    c.method("elementName", &PVHTMLDynamicElement::elementName);
    c.method("associations", +[](PVHTMLDynamicElement* self) { return KSRef<KSDictionary>::retain(self->associations()); });
    c.method("attributeDictionaryWithResponse:inContext:",
             &PVHTMLDynamicElement::attributeDictionaryWithResponseInContext);
}
