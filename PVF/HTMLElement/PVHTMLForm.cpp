/*
 * The form element. It names its tag, marks action and script as URL attributes and fills defaults
 * into its output attributes. It also brackets both the generation and the request handling of its
 * children with the context's in-form flag, set on the way in and cleared on the way out.
 */
#include "PVF/HTMLElement/PVHTMLForm.h"

#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLElement/PVHTMLElementInternal.h"

KS_DEFINE_CLASS(PVHTMLForm)

KSRef<KSString> PVHTMLForm::elementName() const {
    // Made once and never deleted, so the shared name stays valid even during static destruction.
    static const KSRef<KSString>* name = new KSRef<KSString>(KSStr("form"));
    return *name;
}

std::span<const std::string_view> PVHTMLForm::_urlAttributes() const {
    static constexpr std::string_view attributes[] = {"action", "script"};
    return attributes;
}

KSRef<KSDictionary> PVHTMLForm::attributeDictionaryWithResponseInContext(PVResponse*, PVContext* context) const {
    KSRef<KSMutableDictionary> copy = _mutableAttributes();
    KSRef<KSString> base = context ? context->componentBaseURL() : nullptr;
    auto complete = [&](std::string_view name) {
        KSObject* value = copy->objectForKey(name);
        if (!value) return false;
        copy->setObjectForKey(urlByCompletingURLWithBaseURL(_PVHTMLAttributeText(value).get(), base.get()), name);
        return true;
    };
    if (!copy->objectForKey("method")) copy->setObjectForKey(KSStr("post"), "method");
    // Without an action, the page URL is used, or none when there is no context; a present action
    // such as "next" is completed against the component base URL.
    if (!complete("action")) copy->setObjectForKey(context ? context->pageURL() : nullptr, "action");
    complete("script");
    return copy;
}

void PVHTMLForm::_generateBegin(_PVHTMLWriter& out, PVContext* context) {
    context->setInForm(true);
    PVHTMLAttributedContainer::_generateBegin(out, context);
}

void PVHTMLForm::_generateEnd(_PVHTMLWriter& out, PVContext* context) {
    PVHTMLAttributedContainer::_generateEnd(out, context);
    context->setInForm(false);
}

bool PVHTMLForm::_requestBegin(PVRequest* request, PVContext* context) {
    context->setInForm(true);
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    return sender && context->elementIDIsEqualTo(sender.get());
}

void PVHTMLForm::_requestEnd(PVRequest*, PVContext* context) { context->setInForm(false); }
