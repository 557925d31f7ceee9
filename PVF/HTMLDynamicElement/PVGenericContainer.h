#pragma once
// Tags whose name comes from the declaration: the constant "elementName" binding names the
// tag, every other binding becomes one of its attributes. The container writes start tag,
// body and end tag; the generic element only its start tag and never keeps a body. A tag name
// with a registered static class renders through that class (so its URL attributes are
// completed as usual); any other name renders through the generic static classes.
//
// Both take the tag name from "elementName" before the template is examined, so a tag of that
// name inside the template body is adopted. "elementName" must be a constant
// (KSInvalidArgumentException "elementName attribute must be present and it must be a
// constant.") that yields a value ("Cannot evaulate elementName."); both reasons are prefixed
// "PVGenericContainer: " or "PVGenericElement: ".

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVGenericContainer : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVGenericContainer, PVHTMLDynamicElement)
public:
    PVGenericContainer() = default;

    bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                          PVElement* templateElement) override;
    KSRef<KSString> elementName() const override { return elementName_; }
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVGenericContainer>& c);

private:
    KSRef<KSString> elementName_;
};

class PVGenericElement : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVGenericElement, PVHTMLDynamicElement)
public:
    PVGenericElement() = default;

    bool initWithNameAssociationsTemplate(const KSString* name, const KSDictionary* associations,
                                          PVElement* templateElement) override;
    // Keeps no content elements, whatever the template held.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override { return elementName_; }
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    static void registerClass(KSClassBuilder<PVGenericElement>& c);

private:
    KSRef<KSString> elementName_;
};
