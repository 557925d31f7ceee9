/*
 * Turns a set of bindings into an "a" tag that either runs a component action, opens a named page,
 * or points at a plain URL. Initialisation keeps five bindings (action, string, href, disabled,
 * pageName) for itself and hands the rest to the superclass as tag attributes. In the response
 * pass, generateResponseInContext writes the tag from those retained bindings. In the request
 * pass, invokeActionForRequestInContext acts only when the request's sender ID equals the
 * context's current element ID. Both passes read the same five retained associations and change
 * none of them.
 */
#include "PVF/HTMLDynamicElement/PVHyperlink.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVApplicationServices.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "PVF/HTMLElement/PVHTMLAttributedElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVHyperlink)

bool PVHyperlink::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                          const KSArray* contentElements) {
    return PVGuardInit("PVHyperLink: %@", [&] {
        // The five special bindings are taken out so that the superclass does not write them as
        // literal tag attributes; every other binding passes through.
        KSRef<KSMutableDictionary> rest =
            PVBindingsWithout(associations, {PVHTMLActionAttribute, PVHTMLStringAttribute, PVHTMLHrefAttribute,
                                             PVHTMLDisabledAttribute, PVHTMLPageNameAttribute});
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        // These lookups read the full associations dictionary, not rest, so the bindings removed
        // above are still found here.
        action_ = KSRetain(PVBindingNamed(associations, PVHTMLActionAttribute));
        string_ = KSRetain(PVBindingNamed(associations, PVHTMLStringAttribute));
        href_ = KSRetain(PVBindingNamed(associations, PVHTMLHrefAttribute));
        disabled_ = KSRetain(PVBindingNamed(associations, PVHTMLDisabledAttribute));
        pageName_ = KSRetain(PVBindingNamed(associations, PVHTMLPageNameAttribute));
        // Counts how many targets are bound. For example, action and href bound gives 1 + 1 + 0 =
        // 2, which raises, and no target bound gives 0, which also raises.
        int targets = static_cast<int>(static_cast<bool>(action_)) + static_cast<int>(static_cast<bool>(href_)) +
                      static_cast<int>(static_cast<bool>(pageName_));
        // A bound action must also report isValueSettable; an action association that is not
        // settable is rejected even when it is the only target.
        if (targets != 1 || (action_ && !action_->isValueSettable()))
            KSException::raise(KSGenericException,
                               "PVHyperlink: 'action' and 'href' and 'pageName' attributes are either all present or "
                               "missing, or at least two of these are present at the same time, or 'action' is a "
                               "constant.");
        return true;
    });
}

KSRef<KSString> PVHyperlink::elementName() const {
    // The tag string sits on the heap and is never freed, so it stays valid for the life of the
    // program and is never destroyed at exit.
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("a"));
    return *tag;
}

void PVHyperlink::generateResponseInContext(PVResponse* response, PVContext* context) {
    // Works on a copy so that appending the "string" text does not grow the element's shared
    // contentElements_ on every response.
    KSRef<KSMutableArray> content = contentElements_ ? contentElements_->mutableCopy() : KSMutableArray::array();
    // The text becomes an unnamed string element placed after the body; when "string" is unbound
    // or yields no text, nothing is added.
    if (KSRef<KSString> text = PVEvaluateText(string_.get(), context))
        if (KSRef<PVHTMLElement> string = PVHTMLElement::elementWithNameAttributeStringContentElements(nullptr, text.get(), nullptr))
            content->addObject(string);
    // A disabled link writes only its content, wrapped in a PVHTMLGroup element, and returns
    // before any "a" tag or href is produced.
    if (PVIsTrue(disabled_.get(), context)) {
        PVHTMLElement::elementOfClassWithNameAttributeDictionaryContentElements(PVHTMLGroup::staticClass(),
                                                                               KSStr("plover").get(), nullptr,
                                                                               content.get())
            ->generateResponseInContext(response, context);
        return;
    }
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    // Action and page links point back at the current page. With pageURL "p" and linkStateQuery
    // "s", the href is "p?s"; with no state query it is just "p".
    if (action_ || pageName_) {
        KSRef<KSString> url = context->pageURL();
        if (KSRef<KSString> state = context->linkStateQuery()) url = KSString::format("%@?%@", url, state);
        attributes->setObjectForKey(url, PVHTMLHrefAttribute);
    } else if (KSRef<KSString> url = PVEvaluateText(href_.get(), context)) {
        attributes->setObjectForKey(url, PVHTMLHrefAttribute);
    } else {
        // When href is bound but yields no text, the tag is still written, just without an href
        // attribute.
        KSLog("PVHyperlink: href not speicified.");
    }
    renderTag(response, context, elementName().get(), attributes.get(), content.get());
}

KSRef<KSObject> PVHyperlink::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    // A null request is treated as one with no sender, so the method returns nothing.
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    // Any request whose sender is not this element answers nothing here.
    if (!sender || !context->elementIDIsEqualTo(sender.get())) return nullptr;
    // A disabled link answers a no-content element rather than nothing.
    if (PVIsTrue(disabled_.get(), context)) return PVNoContentElement::element();
    if (action_) return PVEvaluate(action_.get(), context);
    // Only an href link reaches this check, since exactly one target is bound.
    if (!pageName_) KSException::raise(KSGenericException, "PVHyperlink: Missing page name.");
    KSRef<KSObject> page = PVEvaluate(pageName_.get(), context);
    if (!page) KSException::raise(KSGenericException, "PVHyperlink: cannot find page named: %@.", page);
    PVApplicationServices* application = context->application();
    if (!application)
        KSException::raise(KSInternalInconsistencyException, "No application to find page %@ in.", page);
    // The page is looked up by the description of the evaluated value, so a value that is not a
    // string still yields a name.
    return application->pageWithName(page->description().get());
}

KSRef<KSString> PVHyperlink::description() const {
    // Converts an association's address to an integer so that it can be printed in hex; action is
    // printed through %@ instead.
    auto id = [](const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); };
    return KSString::format("<%@ action: %@ string: 0x%x href: 0x%x pageName: 0x%x disabled: 0x%x>",
                            PVHTMLDynamicElement::description(), action_, id(string_.get()), id(href_.get()),
                            id(pageName_.get()), id(disabled_.get()));
}
