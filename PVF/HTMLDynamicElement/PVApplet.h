#pragma once
// Applets and their parameters.
//
//   PVApplet  an "applet" tag; every binding passes through and the body (typically the
//             parameters) is walked in every pass
//   PVParam   a "param" tag; "name" is required and passes through; "value" is either bound
//             to a value (written as its text) or, through "action", the page URL of this very
//             parameter, so the applet's request for it runs the action

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVApplet : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVApplet, PVHTMLDynamicElement)
public:
    PVApplet() = default;
    KSRef<KSString> elementName() const override;
};

class PVParam : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVParam, PVHTMLDynamicElement)
public:
    PVParam() = default;

    // Exactly one of "value" and "action" (KSInvalidArgumentException "'value' or 'action' are
    // both present or are both missing."), and a "name" (KSInvalidArgumentException "'name'
    // attribute missing."); both prefixed "PVParam: ". Keeps no body.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;

    // The passed-through attributes, then "value": the page URL with an action, else the
    // value's text (left out, logging "PVParam: no 'value' attribute evaulates to nil", when it
    // yields nothing).
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    // The action's result when the request's sender ID is this parameter's element ID.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* value() const { return value_.get(); }
    PVAssociation* action() const { return action_.get(); }

    // "<base description value = 0x..., action = 0x...>"
    KSRef<KSString> description() const override;

private:
    KSRef<PVAssociation> value_;
    KSRef<PVAssociation> action_;
};
