#pragma once
// Elements with one URL attribute that is either a literal URL (bound under the URL name) or
// a value the element serves itself (bound under the value name): then the tag's URL is the
// page URL carrying this element's own identifier, and the browser's follow-up request with
// that sender ID is answered with whatever the value binding evaluates to (typically an
// element or component that generates the image, frame or embedded object).
//
// Members define only their three names:
//   PVImage            img      src         value
//   PVFrame            frame    src         value
//   PVEmbeddedObject   embed    src         value
//   PVBackgroundSound  bgsound  src         value
//   PVBody             body     background  backgroundValue

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVHTMLURLValuedElement : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVHTMLURLValuedElement, PVHTMLDynamicElement)
public:
    PVHTMLURLValuedElement() = default;

    // Takes the URL and value bindings out of the passed-through attributes; exactly one must
    // be present (KSGenericException "PVHTMLURLValuedElement: no '%@' and 'value' attributes or
    // both are present.", prefixed "PVHTMLURLValuedElement: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    // Abstract: "%@ must implement urlAttributeName." / "%@ must implement valueAttributeName.".
    virtual KSRef<KSString> urlAttributeName() const;
    virtual KSRef<KSString> valueAttributeName() const;

    PVAssociation* src() const { return src_.get(); }
    PVAssociation* value() const { return value_.get(); }

    // With a value binding, the URL attribute is the context's page URL; otherwise src's
    // value, or (logging "%@: url attributes not specified.") nothing.
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    // The request for this very element answers the value binding's result; other requests
    // walk the children.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;

private:
    KSRef<PVAssociation> src_;
    KSRef<PVAssociation> value_;
};

#define PV_URL_VALUED_ELEMENT(Self)                                   \
    class Self : public PVHTMLURLValuedElement {                      \
        KS_DECLARE_CLASS(Self, PVHTMLURLValuedElement)                \
    public:                                                           \
        Self() = default;                                             \
        KSRef<KSString> elementName() const override;                 \
        KSRef<KSString> urlAttributeName() const override;            \
        KSRef<KSString> valueAttributeName() const override;          \
    };

PV_URL_VALUED_ELEMENT(PVImage)
PV_URL_VALUED_ELEMENT(PVFrame)
PV_URL_VALUED_ELEMENT(PVEmbeddedObject)
PV_URL_VALUED_ELEMENT(PVBackgroundSound)
PV_URL_VALUED_ELEMENT(PVBody)

#undef PV_URL_VALUED_ELEMENT
