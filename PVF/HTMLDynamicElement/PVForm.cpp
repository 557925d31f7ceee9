/*
 * Implements the form element. Initialisation splits off action and href, defaults method to post
 * and refuses a form tag anywhere in the template body. Every pass first sets the context's
 * in-form flag through enterForm and clears it at its end. The prepare pass reaches the children
 * only when the request's sender ID is this form's element ID; the invoke pass also serves senders
 * whose ID lies below the form's. The response writes the tag with an action taken from href's
 * value or the page URL.
 */
#include "PVF/HTMLDynamicElement/PVForm.h"

#include <cstdint>
#include <vector>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLDynamicElement/PVInput.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVForm)

namespace {
// The children of a template element, or none (text and elements without a body).
KSRef<const KSArray> childrenOf(KSObject* element) {
    // Dynamic elements hand over their content directly; for static HTML elements, a raise while
    // asking is read as having no children.
    if (auto* dynamic = ks_cast<PVConcreteDynamicElement>(element)) return dynamic->contentElements();
    auto* html = ks_cast<PVHTMLElement>(element);
    if (!html) return nullptr;
    try {
        return html->contentElements();
    } catch (const KSException&) {
        return nullptr;
    }
}

bool isFormTag(KSObject* element) {
    // A dynamic form and a static element whose tag name equals "form" both count; a raise while
    // reading the name counts as no form.
    if (ks_cast<PVForm>(element)) return true;
    auto* html = ks_cast<PVHTMLElement>(element);
    if (!html) return false;
    try {
        KSRef<KSString> tag = html->elementName();
        return tag && tag->isEqualTo(u"form");
    } catch (const KSException&) {
        return false;
    }
}

// Whether a form stands anywhere in the body. Walked with a stack of its own: a template may
// nest deeper than the call stack should.
bool containsForm(const KSArray* body) {
    // Whole child lists wait on the stack, not single elements; the first form met ends the walk
    // at once, and a null body finds nothing.
    std::vector<KSRef<const KSArray>> pending;
    if (body) pending.push_back(KSRetain(body));
    while (!pending.empty()) {
        KSRef<const KSArray> list = std::move(pending.back());
        pending.pop_back();
        for (const KSRef<KSObject>& child : *list) {
            if (isFormTag(child.get())) return true;
            if (KSRef<const KSArray> grandchildren = childrenOf(child.get())) pending.push_back(std::move(grandchildren));
        }
    }
    return false;
}

// Whether `senderID` names an element inside the element `id` (a strict descendant).
bool isInside(const KSString* senderID, std::u16string_view id) {
    if (!senderID) return false;
    std::u16string_view sender = senderID->view();
    // With id "0.3", the sender "0.3.1" is inside, while "0.3" (same length) and "0.31" (no dot
    // after the prefix) are not.
    return sender.size() > id.size() && sender.starts_with(id) && sender[id.size()] == u'.';
}
}  // namespace

bool PVForm::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                     const KSArray* contentElements) {
    return PVGuardInit("PVForm: %@", [&] {
        // action and href are handled by the form itself, so they are removed before the
        // superclass turns the rest into tag attributes; a missing method becomes the constant
        // "post".
        KSRef<KSMutableDictionary> rest = PVBindingsWithout(associations, {PVHTMLActionAttribute, PVHTMLHrefAttribute});
        if (!rest->objectForKey("method"))
            rest->setObjectForKey(PVAssociation::associationWithValue(KSStr("post").get()), "method");
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), contentElements))
            KSException::raise(KSGenericException, "superclass initialization.");
        action_ = KSRetain(PVBindingNamed(associations, PVHTMLActionAttribute));
        href_ = KSRetain(PVBindingNamed(associations, PVHTMLHrefAttribute));
        // Raises when both are bound, or when action is a constant; href alone, action alone as a
        // key path, or neither passes.
        if ((action_ && href_) || (action_ && !action_->isValueSettable()))
            KSException::raise(KSInvalidArgumentException,
                               "'Action' and 'href' attributes are both present or 'action' is constant.");
        // A browser drops an inner form tag and ends the outer form at the inner end tag, so
        // the fields after it would silently leave the form. Forms that reach this one through
        // a nested component are caught when the page is generated.
        if (containsForm(contentElements))
            KSException::raise(KSInvalidArgumentException,
                               "a form cannot hold another form.");
        return true;
    });
}

KSRef<KSString> PVForm::elementName() const {
    // The heap-held reference is never destroyed, so the one shared string stays valid for every
    // call, even during static destruction.
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("form"));
    return *tag;
}

void PVForm::enterForm(PVContext* context) {
    // This raise catches a form reached through a nested component, which the template check at
    // initialisation cannot see.
    if (context->isInForm())
        KSException::raise(KSGenericException, "PVForm: the form %@ stands inside another form; forms cannot be nested.",
                           context->elementID());
    context->setInForm(true);
}

KSRef<KSMutableDictionary> PVForm::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                          PVContext* context) const {
    KSRef<KSMutableDictionary> attributes = PVHTMLDynamicElement::attributeDictionaryWithResponseInContext(response, context);
    // An href that yields nothing leaves the action out entirely, which sends generation down its
    // other branch.
    if (href_) {
        if (KSRef<KSObject> url = PVEvaluate(href_.get(), context))
            attributes->setObjectForKey(url->description(), PVHTMLActionAttribute);
        else
            KSLog("PVForm:action attribute evaluates to nil");
    } else {
        attributes->setObjectForKey(context->pageURL(), PVHTMLActionAttribute);
    }
    return attributes;
}

void PVForm::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    enterForm(context);
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    // Other forms on the page, and a request with no sender, skip the children's prepare pass; the
    // flag is still set and cleared.
    if (sender && context->elementIDIsEqualTo(sender.get())) PVHTMLDynamicElement::prepareForRequestInContext(request, context);
    context->setInForm(false);
}

KSRef<KSObject> PVForm::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    enterForm(context);
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    KSRef<KSObject> result;
    if (sender && context->elementIDIsEqualTo(sender.get())) {
        result = PVHTMLDynamicElement::invokeActionForRequestInContext(request, context);
        // The children answer first; the form's own action is evaluated only when none of them
        // returned a result.
        if (!result) result = PVEvaluate(action_.get(), context);
    } else if (isInside(sender.get(), context->elementIDView())) {
        result = PVHTMLDynamicElement::invokeActionForRequestInContext(request, context);
    }
    // Cleared on the way out, so elements after this form are not treated as inside one.
    context->setInForm(false);
    return result;
}

void PVForm::generateResponseInContext(PVResponse* response, PVContext* context) {
    enterForm(context);
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    // The action is missing only when href yielded nothing; the generic static container then gets
    // the built attributes, with an empty array when the form has no body.
    if (attributes->objectForKey(PVHTMLActionAttribute)) {
        renderTag(response, context, elementName().get(), attributes.get(), contentElements_.get());
    } else {
        // The static form class would fill in the page URL for the missing action.
        PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(
            PVHTMLGenericContainer::staticClass(), elementName().get(), attributes.get(),
            contentElements_ ? contentElements_.get() : KSArray::array().get())
            ->generateResponseInContext(response, context);
    }
    context->setInForm(false);
}

KSRef<KSString> PVForm::description() const {
    // Prints the two bindings' addresses, 0x0 for one that is unbound.
    return KSString::format("<%@ action: 0x%x href: 0x%x>", PVHTMLDynamicElement::description(),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(action_.get())),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(href_.get())));
}
