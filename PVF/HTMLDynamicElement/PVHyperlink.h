#pragma once
// The hyperlink: an "a" tag that either runs an action of the component ("action"), opens a
// named page ("pageName"), or points elsewhere ("href"); exactly one of the three is bound.
// The first two write the page URL carrying the link's own element ID, so following the link
// brings the browser back to this element in the invoke pass; an "href" link writes its URL
// and never acts.
//
//   "string"    text written after the body, escaped like any string
//   "disabled"  a presence test: only the body and the string are written (no tag), and a
//               request naming the link answers 204 so the browser stays where it is
//
// Every other binding passes through as an attribute of the "a" tag.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVHyperlink : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVHyperlink, PVHTMLDynamicElement)
public:
    PVHyperlink() = default;

    // Exactly one of "action", "href", "pageName", and "action" settable; otherwise
    // KSGenericException "PVHyperlink: 'action' and 'href' and 'pageName' attributes are either
    // all present or missing, or at least two of these are present at the same time, or
    // 'action' is a constant." (prefixed "PVHyperLink: ", with a capital L).
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;

    // An "href" link whose value yields nothing is written without "href" and logs
    // "PVHyperlink: href not speicified.".
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
    // Acts only when the request's sender ID is this link's element ID; the body is not
    // visited. A disabled link answers a no-content element, an action link the action's
    // result, a page link the named page (KSGenericException "PVHyperlink: Missing page name."
    // for an "href" link, "PVHyperlink: cannot find page named: %@." when the name yields
    // nothing).
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* action() const { return action_.get(); }
    PVAssociation* string() const { return string_.get(); }
    PVAssociation* pageName() const { return pageName_.get(); }
    PVAssociation* href() const { return href_.get(); }
    PVAssociation* disabled() const { return disabled_.get(); }

    // "<base description action: ... string: 0x... href: 0x... pageName: 0x... disabled: 0x...>"
    KSRef<KSString> description() const override;

private:
    KSRef<PVAssociation> action_;
    KSRef<PVAssociation> string_;
    KSRef<PVAssociation> pageName_;
    KSRef<PVAssociation> href_;
    KSRef<PVAssociation> disabled_;
};
