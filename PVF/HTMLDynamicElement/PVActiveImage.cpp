/*
 * An image that acts as a control. In a form it is written as an input of type image, outside a
 * form as an ismap img inside a link to the page, and when disabled as a plain img. On the
 * returning request, the click point comes from the fields name.x and name.y or from the x,y query
 * a link receives. That point is stored into the x and y bindings and hit-tested against imagemap
 * file regions to choose the action, with href giving a redirection when none applies. With a
 * value binding, the image itself is requested under the extra element ID component "src".
 */
#include "PVF/HTMLDynamicElement/PVActiveImage.h"

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"
#include "PVF/HTMLElement/PVHTMLElement.h"
#include "foundation/KSBundle.h"

KS_DEFINE_CLASS(PVActiveImage)

namespace {
constexpr std::string_view targetName = "target";

// Heap-allocated and never deleted, so the shared string is never destroyed and stays usable even
// by code running at exit.
const KSRef<KSString>& srcComponent() {
    static const KSRef<KSString>* src = new KSRef<KSString>(KSStr("src"));
    return *src;
}

const KSRef<KSString>& emptyText() {
    static const KSRef<KSString>* empty = new KSRef<KSString>(KSString::string());
    return *empty;
}

// True only when the URL carries a sender ID equal to the context's current element ID; a request
// without a sender never selects this element.
bool isSender(PVRequest* request, PVContext* context) {
    KSRef<KSString> sender = request ? request->urlSenderID() : nullptr;
    return sender && context->elementIDIsEqualTo(sender.get());
}

// A file name that stays inside the directory it is looked up in.
bool isPlainFileName(std::u16string_view name) {
    // Rejects empty names, "." and "..", any slash and any NUL, so the bundle lookup stays in its
    // directory: "../map" and "a/b" give false.
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}
}  // namespace

bool PVActiveImage::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                            const KSArray*) {
    return PVGuardInit("PVActiveImage: %@", [&] {
        // The image's own bindings are removed before the superclass sees the rest, so they are
        // not written out as plain HTML attributes.
        KSRef<KSMutableDictionary> rest =
            PVBindingsWithout(associations, {PVHTMLImageMapFileAttribute, PVHTMLActionAttribute, PVHTMLHrefAttribute,
                                             PVHTMLSrcAttribute, PVHTMLXAttribute, PVHTMLYAttribute,
                                             PVHTMLValueAttribute, targetName});
        if (!PVInput::initWithNameAssociationsContentElements(name, rest.get(), nullptr))
            KSException::raise(KSGenericException, "Superclass initialization.");
        file_ = KSRetain(PVBindingNamed(associations, PVHTMLImageMapFileAttribute));
        action_ = KSRetain(PVBindingNamed(associations, PVHTMLActionAttribute));
        href_ = KSRetain(PVBindingNamed(associations, PVHTMLHrefAttribute));
        src_ = KSRetain(PVBindingNamed(associations, PVHTMLSrcAttribute));
        x_ = KSRetain(PVBindingNamed(associations, PVHTMLXAttribute));
        y_ = KSRetain(PVBindingNamed(associations, PVHTMLYAttribute));
        imageValue_ = KSRetain(PVBindingNamed(associations, PVHTMLValueAttribute));
        target_ = KSRetain(PVBindingNamed(associations, targetName));
        // Exactly one of action and href and exactly one of value and src must be bound, and
        // action and value must be settable; binding both action and href raises.
        if (static_cast<bool>(action_) == static_cast<bool>(href_) ||
            static_cast<bool>(imageValue_) == static_cast<bool>(src_) || (action_ && !action_->isValueSettable()) ||
            (imageValue_ && !imageValue_->isValueSettable()))
            KSException::raise(KSInvalidArgumentException,
                               "PVActiveImage: 'action' or 'href' both present or both missing, or 'value' or 'src' "
                               "both present or missing, or 'action' or 'value' are constants.");
        // x and y come as a pair, and both must be settable because
        // invokeActionForRequestInContext assigns the click point to them.
        if (static_cast<bool>(x_) != static_cast<bool>(y_) ||
            (x_ && (!x_->isValueSettable() || !y_->isValueSettable())))
            KSException::raise(KSInvalidArgumentException, "Missing 'x' or 'y' or 'x','y' are constants.");
        return true;
    });
}

KSRef<KSString> PVActiveImage::elementName() const {
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("img"));
    return *tag;
}

void PVActiveImage::pushIdentifierIntoElementIDInContext(PVContext* context) const {
    context->appendElementIDComponent(srcComponent().get());
}

void PVActiveImage::popIdentiferFromElementIDInContext(PVContext* context) const {
    context->deleteLastElementIDComponent();
}

KSRef<KSMutableDictionary> PVActiveImage::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                                 PVContext* context) const {
    KSRef<KSMutableDictionary> attributes = PVInput::attributeDictionaryWithResponseInContext(response, context);
    // A disabled image drops the input-only attributes so that it is written as a plain img.
    if (disabledInContext(context)) {
        for (std::string_view name : {PVHTMLTypeAttribute, PVHTMLIsmapAttribute, PVHTMLDisabledAttribute,
                                      PVHTMLNameAttribute})
            attributes->removeObjectForKey(KSStr(name).get());
    } else if (context->isInForm()) {
        attributes->setObjectForKey(KSStr("image"), PVHTMLTypeAttribute);
    } else {
        // Outside a form, ismap (with an empty value) makes the browser append the click point to
        // the link's URL; the name is dropped because there is no form to submit it.
        attributes->setObjectForKey(emptyText(), PVHTMLIsmapAttribute);
        attributes->removeObjectForKey(KSStr(PVHTMLNameAttribute).get());
    }
    if (imageValue_) {
        // The src URL is the page URL built while the "src" component is on the element ID, which
        // lets invokeActionForRequestInContext recognise a request for the image; the push and pop
        // must stay paired.
        pushIdentifierIntoElementIDInContext(context);
        attributes->setObjectForKey(context->pageURL(), PVHTMLSrcAttribute);
        popIdentiferFromElementIDInContext(context);
    } else if (KSRef<KSString> url = PVEvaluateText(src_.get(), context)) {
        attributes->setObjectForKey(url, PVHTMLSrcAttribute);
    } else {
        // The tag is still written, only without a src attribute.
        KSLog("PVActiveImage: 'src' attribute evaulated to nil.");
    }
    return attributes;
}

void PVActiveImage::generateResponseInContext(PVResponse* response, PVContext* context) {
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    if (disabledInContext(context)) {
        renderTag(response, context, elementName().get(), attributes.get(), nullptr);
    } else if (context->isInForm()) {
        renderTag(response, context, KSStr("input").get(), attributes.get(), nullptr);
    } else {
        KSRef<KSMutableDictionary> link = KSMutableDictionary::dictionary();
        // The link uses the element's own ID, without the "src" component, so the click comes back
        // through the sender check in clickTexts.
        link->setObjectForKey(context->pageURL(), PVHTMLHrefAttribute);
        if (KSRef<KSObject> target = PVEvaluate(target_.get(), context)) link->setObjectForKey(target, targetName);
        KSRef<PVHTMLElement> image =
            PVHTMLElement::elementWithNameAttributeDictionaryContentElements(elementName().get(), attributes.get(), nullptr);
        renderTag(response, context, KSStr("a").get(), link.get(), KSArray::arrayWithObjects({KSRef<KSObject>(image)}).get());
    }
}

void PVActiveImage::prepareForRequestInContext(PVRequest*, PVContext*) {}

// Answers true only when both texts were found; a null request, or one neither from a form nor
// sent to this element, leaves them unset.
bool PVActiveImage::clickTexts(PVRequest* request, PVContext* context, KSRef<KSString>& x, KSRef<KSString>& y) const {
    if (!request) return false;
    if (context->isInForm()) {
        KSRef<KSString> name = nameInContext(context);
        KSObject* xValue = request->formValueForKey(KSString::format("%@.x", name).get());
        KSObject* yValue = request->formValueForKey(KSString::format("%@.y", name).get());
        // Values that are not strings, such as an array for a repeated name, are turned into text
        // through their description.
        x = xValue ? xValue->description() : nullptr;
        y = yValue ? yValue->description() : nullptr;
    } else if (isSender(request, context)) {
        // The browser appends the point as the query "x,y", which arrives as a field name
        // without a value. Of several fields the first one written counts.
        KSRef<KSDictionary> fields = request->formValues();
        KSRef<KSString> first;
        if (fields) fields->forEach([&](const KSObject* key, const KSObject*) {
            if (!first) first = KSRetain(ks_cast<KSString>(const_cast<KSObject*>(key)));
        });
        std::u16string_view text = first ? first->view() : std::u16string_view();
        size_t comma = text.find(u',');
        // Exactly one comma is required: "12,34" gives x "12" and y "34", while "1,2,3" or a name
        // without a comma leaves both unset.
        if (comma != std::u16string_view::npos && text.find(u',', comma + 1) == std::u16string_view::npos) {
            x = KSMake<KSString>(std::u16string(text.substr(0, comma)));
            y = KSMake<KSString>(std::u16string(text.substr(comma + 1)));
        }
    }
    return x && y;
}

KSRef<KSArray> PVActiveImage::regionsInContext(PVContext* context) const {
    KSRef<KSString> name = PVEvaluateText(file_.get(), context);
    // An unbound file, a name that is not plain, or a component without a bundle gives no regions,
    // and the hit test then falls back to the action binding.
    if (!name || !isPlainFileName(name->view())) return nullptr;
    KSRef<KSObject> owner = context->componentBundle();
    auto* bundle = ks_cast<KSBundle>(owner.get());
    KSRef<KSString> path = bundle ? bundle->pathForResourceOfType(name.get(), KSString::string().get()) : nullptr;
    return path ? PVImagemapRegion::imagemapRegionsWithFile(path.get()) : nullptr;
}

PVAssociation* PVActiveImage::hitTestInRegions(const PVPoint& point, const KSArray* regions) const {
    // Regions are tried in file order and the first one that yields an action wins; with no hit,
    // or no regions, it falls back to action_, which is null when href was bound instead.
    if (regions)
        for (const KSRef<KSObject>& entry : *regions)
            if (auto* region = ks_cast<PVImagemapRegion>(entry.get()))
                if (PVAssociation* action = region->hitTest(point)) return action;
    return action_.get();
}

KSRef<KSObject> PVActiveImage::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    // The sender check runs with "src" pushed, so it matches only a request for the image URL
    // written by attributeDictionaryWithResponseInContext; the component is popped before anything
    // else runs.
    pushIdentifierIntoElementIDInContext(context);
    bool ownData = isSender(request, context);
    popIdentiferFromElementIDInContext(context);
    // Such a request is answered with the value binding's value instead of running an action.
    if (ownData) return PVEvaluate(imageValue_.get(), context);
    // A disabled image ignores clicks.
    if (disabledInContext(context)) return nullptr;

    KSRef<KSString> xText, yText;
    if (!clickTexts(request, context, xText, yText)) return nullptr;
    KSRef<KSArray> regions = regionsInContext(context);
    // With the texts "12" and "34", the point is (12, 34).
    PVPoint point{xText->intValue(), yText->intValue()};
    // x and y are assigned before the hit test, so the action evaluated below can read the point
    // through its own bindings.
    if (x_) {
        PVAssign(x_.get(), KSNumber::numberWithInt(point.x).get(), context);
        PVAssign(y_.get(), KSNumber::numberWithInt(point.y).get(), context);
    }
    // The matched region's action, or the action binding when nothing matched, is evaluated. Only
    // when both are absent, which means href was bound, does href lead to a redirection that is
    // not permanent.
    if (PVAssociation* answer = hitTestInRegions(point, regions.get())) return PVEvaluate(answer, context);
    if (KSRef<KSString> url = PVEvaluateText(href_.get(), context))
        return PVRedirectionElement::redirectionWithURLPermanent(url.get(), false);
    return nullptr;
}

void PVActiveImage::registerClass(KSClassBuilder<PVActiveImage>& c) {
    // Exposes the element ID push and pop under their selector names.
    c.method("pushIdentifierIntoElementIDInContext:", &PVActiveImage::pushIdentifierIntoElementIDInContext);
    c.method("popIdentiferFromElementIDInContext:", &PVActiveImage::popIdentiferFromElementIDInContext);
}
