#pragma once
// Dynamic elements: nodes of a component's element tree whose attributes are bindings
// (PVAssociation) instead of fixed text. They are made once, when the component's template and
// declarations are loaded, and are shared by every request; what varies lives in the context
// and the component controller.
//
// Making one: PVDynamicElement::elementWithNameAssociationsTemplate (the factory) finds the
// class by name, makes an instance with its default constructor and sends it
// initWithNameAssociationsTemplate, which derives the content elements (and, for HTML
// elements, constant attributes from an adopted tag) from the template and ends in
// initWithNameAssociationsContentElements. A concrete element class overrides the latter:
//
//   bool PVString::initWithNameAssociationsContentElements(const KSString* name,
//           const KSDictionary* associations, const KSArray* contentElements) {
//       return PVGuardInit("PVString: %@", [&] {
//           KSRef<KSMutableDictionary> rest = associations->mutableCopy();
//           rest->removeObjectForKey(...the names this class interprets...);
//           if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(),
//                                                                           contentElements))
//               return false;
//           value_ = ...taken from `associations` and checked (raise on a bad binding)...;
//           return true;
//       });
//   }
//
// An initialiser answers false for "yields nothing"; failures raise.

#include <utility>
#include <vector>

#include "PVF/Element/PVElement.h"
#include "foundation/Foundation.h"

class PVAssociation;
class PVHTMLElement;

class PVDynamicElement : public PVElement {
    KS_DECLARE_CLASS(PVDynamicElement, PVElement)
public:
    PVDynamicElement() = default;

    // "elementWithName:associations:template:" — a new element of the dynamic element class
    // named `name`, or none when no such class is registered or it is not a dynamic element.
    // The name "PVHyperLink" is read as "PVHyperlink" (with a one-time warning). An initialiser
    // that yields nothing raises KSInvalidArgumentException.
    static KSRef<PVDynamicElement> elementWithNameAssociationsTemplate(const KSString* name,
                                                                       const KSDictionary* associations,
                                                                       PVElement* templateElement);
    // The same message sent to a particular class (the receiver of the class message).
    static KSRef<PVDynamicElement> elementOfClassWithNameAssociationsTemplate(KSClass* receiver,
                                                                              const KSString* name,
                                                                              const KSDictionary* associations,
                                                                              PVElement* templateElement);

    // "initWithName:associations:template:" — ignores its arguments at this level.
    virtual bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                                  PVElement* templateElement);

    static void registerClass(KSClassBuilder<PVDynamicElement>& c);
};

class PVConcreteDynamicElement : public PVDynamicElement {
    KS_DECLARE_CLASS(PVConcreteDynamicElement, PVDynamicElement)
public:
    PVConcreteDynamicElement() = default;

    // The template must be a static HTML element (KSInvalidArgumentException "Not an HTML
    // template.", prefixed "PVConcreteDynamicElement: "); its content elements become the
    // element's.
    bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                          PVElement* templateElement) override;
    // "initWithName:associations:contentElements:" — keeps the content array (may be none).
    virtual bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                         const KSArray* contentElements);

    KSRef<const KSArray> contentElements() const { return contentElements_; }

    // Each child in order, under its own element-ID component; the invoke pass stops at the
    // first child that answers something.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVConcreteDynamicElement>& c);

protected:
    KSRef<const KSArray> contentElements_;
};

class PVHTMLDynamicElement : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(PVHTMLDynamicElement, PVConcreteDynamicElement)
public:
    PVHTMLDynamicElement() = default;

    // Adopts the first tag among the template's content elements whose name is this class's
    // elementName: its attributes become constant associations (declared ones win) and its
    // content becomes the element's. A template that is present but not HTML raises
    // KSInvalidArgumentException "Non-html template in initialization." (prefixed
    // "PVHTMLDynamicElement: ").
    bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                          PVElement* templateElement) override;
    // Keeps the associations: the attributes passed through to the tag.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    // The HTML tag; each concrete class answers its own. Here: KSGenericException
    // "%@ must implement - elementName".
    virtual KSRef<KSString> elementName() const;
    KSDictionary* associations() const { return associations_.get(); }

    // "attributeDictionaryWithResponse:inContext:" — every passed-through association
    // evaluated against the context's component controller; none leaves the attribute out,
    // anything else is written as its description.
    virtual KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                               PVContext* context) const;
    // Renders the tag through the static element class registered for elementName.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // "<Class self = 0x... associations = ... content elements = ..." (no closing bracket).
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<PVHTMLDynamicElement>& c);

protected:
    // Writes one tag with the given attributes and children through the static class
    // registered for the tag name; a tag without one is written by `fallback`, by default a
    // generic container when there are children and a generic element when there are none.
    static void renderTag(PVResponse* response, PVContext* context, const KSString* tag, const KSDictionary* attributes,
                          const KSArray* content, KSClass* fallback = nullptr);

    KSRef<KSDictionary> associations_;
};
