#pragma once
// The form element. When the browser submits a form, the request names the form by its
// element ID as sender ID (the form's "action" attribute is the page URL carrying that ID).
// The form then lets its inputs take values (prepare pass) and, in the invoke pass, finds the
// button that was pressed, falling back on the form's own "action" binding. Inputs of other
// forms on the same page are not visited, so they keep their values.
//
// The context's in-form flag is true while a form handles a pass; elements that behave
// differently inside a form (the active image) read it. Forms do not nest: a form met while
// the flag is set (a form inside another form, also through a nested component) raises, and a
// "form" tag in a form's template body is refused when the form is made.
//
// Bindings: "action" (a settable key path: the action run when no button answers) or "href"
// (the URL the form posts to, instead of its own page URL), not both; "method" defaults to
// "post"; everything else is passed through to the tag.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVForm : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVForm, PVHTMLDynamicElement)
public:
    PVForm() = default;

    // KSInvalidArgumentException "'Action' and 'href' attributes are both present or 'action'
    // is constant." (prefixed "PVForm: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;

    // The passed-through attributes, then "action": the description of the "href" value (left
    // out, with the log line "PVForm:action attribute evaluates to nil", when it yields
    // nothing), or the page URL with the form's own element ID.
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    // Children take values only when this form is the sender.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    // This form as the sender: the children, then the form's own "action". A sender inside the
    // form (a hyperlink or image that is not an input) is looked for among the children, so
    // such elements work inside forms too; other senders are not this form's business.
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    PVAssociation* action() const { return action_.get(); }
    PVAssociation* href() const { return href_.get(); }
    // "<base description action: 0x... href: 0x...>"
    KSRef<KSString> description() const override;

private:
    // Sets the in-form flag; raises when it is set already (a nested form).
    static void enterForm(PVContext* context);

    KSRef<PVAssociation> action_;
    KSRef<PVAssociation> href_;
};
