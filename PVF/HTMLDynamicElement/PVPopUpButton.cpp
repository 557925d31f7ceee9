/*
 * Implements three list inputs on the PVInput base: a pop-up "select", a scrolling "select"
 * (PVBrowser) and a group of labelled check boxes. Each init strips the list's own binding names
 * from the attributes passed through, initialises the input base with the rest, then takes "list",
 * "item" and the choice binding from the full dictionary. While writing, each takes its tag
 * attributes before any entry is assigned through "item". It then walks the entries, assigning
 * each through "item" to get its shown text, and marks the chosen ones. On a submission (skipped
 * when disabled) the same walk matches the submitted text or texts against each entry's shown text
 * and assigns the matching entries to "selection" or "selections".
 */
#include "PVF/HTMLDynamicElement/PVPopUpButton.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVPopUpButton)
KS_DEFINE_CLASS(PVBrowser)
KS_DEFINE_CLASS(PVCheckBoxList)

namespace {
// Only the association's address, printed by the description methods; nothing is compared with it.
unsigned long identity(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Built once on first call and never destroyed, so the returned reference stays valid for any
// caller, even during program exit.
const KSRef<KSString>& selectTag() {
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("select"));
    return *tag;
}

// The lists take the same names off the tag and check the same rules; `choice` is "selection"
// or "selections". Only the scrolling list claims "multiple" and "size"; on the others they are
// the template's, written as they stand.
KSRef<KSMutableDictionary> listRest(const KSDictionary* associations, std::string_view choice) {
    // Only these three names are removed; "value", "name", "disabled" and any other binding stay
    // in for the input base to take.
    return PVBindingsWithout(associations, {PVHTMLListAttribute, PVHTMLItemAttribute, choice});
}
// "multiple" and "size" are removed as well because PVBrowser writes both attributes itself from
// its own bindings.
KSRef<KSMutableDictionary> browserRest(const KSDictionary* associations) {
    return PVBindingsWithout(associations, {PVHTMLListAttribute, PVHTMLItemAttribute, PVHTMLSelectionsAttribute,
                                            PVHTMLMultipleAttribute, PVHTMLSizeAttribute});
}

// Takes "list", "item" and the choice binding; false when "list" is missing, "item" is not
// settable although "value" is bound, or the choice binding is a constant.
bool takeListBindings(const KSDictionary* associations, std::string_view choiceName, const PVAssociation* value,
                      KSRef<PVAssociation>& list, KSRef<PVAssociation>& item, KSRef<PVAssociation>& choice) {
    // Read from the full dictionary, not the stripped one, so the names are still present. The
    // bindings are stored even when the check fails; the callers then raise.
    list = KSRetain(PVBindingNamed(associations, PVHTMLListAttribute));
    item = KSRetain(PVBindingNamed(associations, PVHTMLItemAttribute));
    choice = KSRetain(PVBindingNamed(associations, choiceName));
    // Worked cases: "list" bound, "value" bound, "item" a constant gives false. "list" bound, no
    // "value", no "item" gives true. An unbound choice passes; only a bound constant choice fails.
    return list && (!value || (item && item->isValueSettable())) && (!choice || choice->isValueSettable());
}

// The entries of the list, or none. `complaint` is logged when the list yields something
// that is not an array (with the value when `showValue`).
KSRef<KSArray> entriesOf(const PVAssociation* list, PVContext* context, const char* complaint, bool showValue = false) {
    // An unbound or nil-yielding "list" gives no value, so nothing is logged and no entries come
    // back. The pop-up's prepare pass passes no complaint and stays silent even for a non-array.
    KSRef<KSObject> value = PVEvaluate(list, context);
    if (auto* entries = ks_cast<KSArray>(value.get())) return KSRef<KSArray>::retain(entries);
    if (value && complaint) {
        if (showValue)
            KSLog(complaint, value);
        else
            KSLog(complaint);
    }
    return nullptr;
}

// Assigns the entry through "item" and answers what is shown for it.
KSRef<KSObject> shownObject(KSObject* entry, const PVAssociation* item, const PVAssociation* value,
                            PVContext* context) {
    // The assignment must come first: a "value" binding such as item.name reads the entry just
    // assigned. Without "value" the entry itself is what is shown.
    PVAssign(item, entry, context);
    return value ? PVEvaluate(value, context) : KSRef<KSObject>::retain(entry);
}

// Nothing shown becomes the empty string, so such an entry is written with empty text and matches
// an empty submitted text.
KSRef<KSString> textOf(const KSObject* object) { return object ? object->description() : KSString::string(); }

// One "option" per entry, showing its text, marked when `isSelected` says so.
template <class Selected>
KSRef<KSArray> optionsFor(PVContext* context, const KSArray* entries, const PVAssociation* item,
                          const PVAssociation* value, Selected&& isSelected) {
    // Shared by every call. The "selected" attribute maps to the empty string, the same valueless
    // form used for "multiple" and "disabled".
    static const KSRef<KSString>* optionTag = new KSRef<KSString>(KSStr("option"));
    static const KSRef<KSDictionary>* selected = new KSRef<KSDictionary>(
        KSDictionary::dictionaryWithPairs({{KSStr("selected"), KSString::string()}}));
    auto options = KSMutableArray::array();
    // A missing entries array counts as zero entries, giving an empty option list.
    for (size_t i = 0, n = entries ? entries->count() : 0; i < n; ++i) {
        KSObject* entry = entries->objectAtIndex(i);
        KSRef<KSObject> shown = shownObject(entry, item, value, context);
        // A nameless element holding only the shown text, used as the option's content.
        KSRef<KSArray> text = KSArray::arrayWithObjects(
            {PVHTMLElement::elementWithNameAttributeStringContentElements(nullptr, textOf(shown.get()).get(), nullptr)});
        // The predicate sees the entry itself, not its shown text, so marking goes by the entry's
        // own equality.
        options->addObject(PVHTMLElement::elementWithNameAttributeDictionaryContentElements(
            optionTag->get(), isSelected(entry) ? selected->get() : nullptr, text.get()));
    }
    return options;
}
// The "selections" value as an array: a single object counts as a one-entry array.
KSRef<KSArray> selectedEntries(const PVAssociation* selections, PVContext* context) {
    // Worked cases: "b" becomes ["b"]; an array passes through unchanged; nothing yields no array,
    // and no entry is marked.
    KSRef<KSObject> chosen = PVEvaluate(selections, context);
    KSRef<KSArray> selected = ks_cast<KSArray>(chosen);
    if (chosen && !selected) selected = KSArray::arrayWithObjects({chosen});
    return selected;
}

// Every entry whose shown text came back in `submitted` (one text or an array of them), in the
// list's order. Compared as text, as the browser sends it: a shown number or other object
// matches the text written for it.
KSRef<KSMutableArray> entriesSubmitted(const KSArray* entries, KSObject* submitted, const PVAssociation* item,
                                       const PVAssociation* value, PVContext* context) {
    // A single submitted text "Red" becomes ["Red"]. Several texts, as ticked boxes or a multiple
    // select send them, arrive as an array. Nothing submitted becomes an empty array, so every
    // entry is skipped.
    KSRef<KSArray> texts = KSRetain(ks_cast<KSArray>(submitted));
    if (!texts) texts = submitted ? KSArray::arrayWithObjects({KSRef<KSObject>::retain(submitted)}) : KSArray::array();
    auto collected = KSMutableArray::array();
    // The loop runs over the list, not the submission, so the result follows the list's order.
    // Every entry showing a submitted text is collected, including several that show the same
    // text.
    for (size_t i = 0, n = entries ? entries->count() : 0; i < n; ++i) {
        KSObject* entry = entries->objectAtIndex(i);
        if (texts->containsObject(textOf(shownObject(entry, item, value, context).get()).get()))
            collected->addObject(KSRef<KSObject>::retain(entry));
    }
    return collected;
}
}  // namespace

// ---- pop-up list ----------------------------------------------------------------------------------

bool PVPopUpButton::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                            const KSArray* contentElements) {
    // Failures raised inside the block come out with "PVPopUpButton: " in front of their message.
    return PVGuardInit("PVPopUpButton: %@", [&] {
        KSRef<KSMutableDictionary> rest = listRest(associations, PVHTMLSelectionAttribute);
        if (!initInput(name, rest.get(), nullptr, contentElements))
            KSException::raise(KSGenericException, "Error in superclass initialization.");
        // Must follow initInput: the "item" rule depends on value_, which the input base has just
        // taken.
        if (!takeListBindings(associations, PVHTMLSelectionAttribute, value_.get(), list_, item_, selection_))
            KSException::raise(KSInvalidArgumentException,
                               "PVPopUpButton - Invalid attributes: 'list' must be present. 'Item' must not be a "
                               "constant if 'value' is present. 'Selections' must not be a constant if present.");
        return true;
    });
}

KSRef<KSString> PVPopUpButton::elementName() const { return selectTag(); }

void PVPopUpButton::generateResponseInContext(PVResponse* response, PVContext* context) {
    // The attributes first: a "value" attribute is what "value" yields before any entry is
    // assigned through "item".
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    // Evaluated after the attributes, so a "list" that depends on "item" sees whatever the
    // attribute pass left there.
    KSRef<KSArray> entries = entriesOf(list_.get(), context, "PVSelect:'list' is not an array!");
    // Evaluated once, before any entry is assigned through "item". Every entry equal to it is
    // marked, not only the first.
    KSRef<KSObject> selected = PVEvaluate(selection_.get(), context);
    KSRef<KSArray> options = optionsFor(context, entries.get(), item_.get(), value_.get(),
                                        [&](KSObject* entry) { return selected && selected->isEqual(entry); });
    // Only the options are written as content, so the template body never appears.
    renderTag(response, context, selectTag().get(), attributes.get(), options.get());
}

void PVPopUpButton::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    // A disabled list leaves "selection" exactly as it was.
    if (disabledInContext(context)) return;
    KSRef<KSArray> entries = entriesOf(list_.get(), context, nullptr);
    KSObject* submitted = submittedValue(request, context);
    // An absent field clears the selection rather than keeping the old one.
    if (!submitted) {
        PVAssign(selection_.get(), nullptr, context);
        return;
    }
    KSRef<KSString> text = submitted->description();
    // The first entry whose shown text matches wins, and "item" is left holding it. Example:
    // entries apple and pear, "value" item.name showing "Apple" and "Pear"; a submitted "Pear"
    // assigns pear.
    for (size_t i = 0, n = entries ? entries->count() : 0; i < n; ++i) {
        KSObject* entry = entries->objectAtIndex(i);
        if (textOf(shownObject(entry, item_.get(), value_.get(), context).get())->isEqualToString(text.get())) {
            PVAssign(selection_.get(), entry, context);
            return;
        }
    }
    // A text that no entry shows is assigned as it came, so the bound value may end up a string
    // rather than an entry.
    PVAssign(selection_.get(), text.get(), context);
}

KSRef<KSString> PVPopUpButton::description() const {
    return KSString::format("<%@ list: 0x%x item: 0x%x selection: 0x%x>", PVInput::description(), identity(list_.get()),
                            identity(item_.get()), identity(selection_.get()));
}

// ---- scrolling list -------------------------------------------------------------------------------

bool PVBrowser::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                        const KSArray* contentElements) {
    return PVGuardInit("PVBrowser: %@", [&] {
        KSRef<KSMutableDictionary> rest = browserRest(associations);
        if (!initInput(name, rest.get(), nullptr, contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        // Taken from the full dictionary because browserRest removed them from what the input base
        // saw.
        size_ = KSRetain(PVBindingNamed(associations, PVHTMLSizeAttribute));
        multiple_ = KSRetain(PVBindingNamed(associations, PVHTMLMultipleAttribute));
        if (!takeListBindings(associations, PVHTMLSelectionsAttribute, value_.get(), list_, item_, selections_))
            KSException::raise(KSInvalidArgumentException,
                               "PVBrowser: Invalid attributes: 'list' must be present. 'item' must not be a constant "
                               "if 'value' is present. 'selection' must not be a constant if present.");
        return true;
    });
}

KSRef<KSString> PVBrowser::elementName() const { return selectTag(); }

KSRef<KSMutableDictionary> PVBrowser::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                             PVContext* context) const {
    KSRef<KSMutableDictionary> attributes = PVInput::attributeDictionaryWithResponseInContext(response, context);
    KSRef<KSObject> size = PVEvaluate(size_.get(), context);
    KSRef<KSString> sizeText = size ? size->description() : nullptr;
    // Worked cases: a size yielding 10 writes "10"; one yielding 1, or an unbound size, writes
    // "5".
    attributes->setObjectForKey(sizeText && sizeText->intValue() != 1 ? sizeText : KSStr("5"), PVHTMLSizeAttribute);
    KSRef<KSString> multipleKey = KSStr(PVHTMLMultipleAttribute);
    // "multiple" is written only when PVIsTrue holds for the binding; otherwise any such key is
    // removed from the dictionary.
    if (PVIsTrue(multiple_.get(), context))
        attributes->setObjectForKey(KSString::string(), multipleKey.get());
    else
        attributes->removeObjectForKey(multipleKey.get());
    return attributes;
}

void PVBrowser::generateResponseInContext(PVResponse* response, PVContext* context) {
    // Taken first, before any entry is assigned through "item", as in the pop-up list.
    KSRef<KSMutableDictionary> attributes = attributeDictionaryWithResponseInContext(response, context);
    KSRef<KSArray> entries = entriesOf(list_.get(), context, "PVBrowser:'list' is not an array!");
    KSRef<KSArray> selected = selectedEntries(selections_.get(), context);
    KSRef<KSArray> options = optionsFor(context, entries.get(), item_.get(), value_.get(),
                                        [&](KSObject* entry) { return selected && selected->containsObject(entry); });
    renderTag(response, context, selectTag().get(), attributes.get(), options.get());
}

void PVBrowser::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    if (disabledInContext(context)) return;
    // The list is evaluated, and a non-array logged, even when "selections" is unbound and nothing
    // is assigned.
    KSRef<KSArray> entries = entriesOf(list_.get(), context, "PVBrowser: 'list' is not an array: %@", true);
    KSObject* submitted = submittedValue(request, context);
    if (!selections_) return;
    // Nothing coming back gives an empty array, so deselecting every option clears "selections"
    // instead of keeping the old choice.
    KSRef<KSMutableArray> collected = entriesSubmitted(entries.get(), submitted, item_.get(), value_.get(), context);
    PVAssign(selections_.get(), collected.get(), context);
}

KSRef<KSString> PVBrowser::description() const {
    return KSString::format("%@ list: 0x%x item: 0x%x selections: 0x%x multiple: 0x%x size: 0x%x",
                            PVInput::description(), identity(list_.get()), identity(item_.get()),
                            identity(selections_.get()), identity(multiple_.get()), identity(size_.get()));
}

// ---- check-box list -------------------------------------------------------------------------------

bool PVCheckBoxList::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                             const KSArray* contentElements) {
    return PVGuardInit("PVCheckBoxList: %@", [&] {
        KSRef<KSMutableDictionary> rest = listRest(associations, PVHTMLSelectionsAttribute);
        // Every box is an "input" tag, so the type is forced to "checkbox" on the shared
        // attributes.
        if (!initInput(name, rest.get(), "checkbox", contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        if (!takeListBindings(associations, PVHTMLSelectionsAttribute, value_.get(), list_, item_, selections_))
            KSException::raise(KSInvalidArgumentException,
                               "PVCheckBoxList: Invalid attributes: 'list' must be present. 'item' must not be a "
                               "constant if 'value' is present. 'selections' must not be a constant if present.");
        return true;
    });
}

KSRef<KSString> PVCheckBoxList::elementName() const { return KSStr("input"); }

void PVCheckBoxList::generateResponseInContext(PVResponse* response, PVContext* context) {
    static const KSRef<KSString>* labelTag = new KSRef<KSString>(KSStr("label"));
    // Taken before any entry is assigned through "item", and without a value of its own: each
    // box gets its entry's text.
    KSRef<KSMutableDictionary> attributes = inputAttributes(response, context, false);
    KSRef<KSArray> entries = entriesOf(list_.get(), context, "PVCheckBoxList: 'list' is not an array: %@", true);
    KSRef<KSArray> selected = selectedEntries(selections_.get(), context);
    KSRef<KSString> checkedKey = KSStr(PVHTMLCheckedAttribute);
    for (size_t i = 0, n = entries ? entries->count() : 0; i < n; ++i) {
        KSObject* entry = entries->objectAtIndex(i);
        KSRef<KSString> text = textOf(shownObject(entry, item_.get(), value_.get(), context).get());
        // A fresh copy per box keeps one box's "value" and "checked" from carrying into the next.
        KSRef<KSMutableDictionary> box = attributes->mutableCopy();
        box->setObjectForKey(text, PVHTMLValueAttribute);
        if (selected && selected->containsObject(entry)) box->setObjectForKey(KSString::string(), checkedKey.get());
        // Example: an entry shown as "Red" and selected writes a checked box with value "Red",
        // followed by the text " Red".
        KSRef<KSArray> content = KSArray::arrayWithObjects(
            {PVHTMLElement::elementWithNameAttributeDictionaryContentElements(elementName().get(), box.get(), nullptr),
             PVHTMLElement::elementWithNameAttributeStringContentElements(
                 nullptr, KSString::format(" %@", text).get(), nullptr)});
        // A label with no attributes wraps the box and its text, so the browser lets a click on
        // the text toggle the box.
        renderTag(response, context, labelTag->get(), nullptr, content.get());
    }
}

void PVCheckBoxList::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    // Unlike PVBrowser, this returns before evaluating "list" when there is nowhere to assign.
    if (disabledInContext(context) || !selections_) return;
    KSRef<KSArray> entries = entriesOf(list_.get(), context, "PVCheckBoxList: 'list' is not an array: %@", true);
    // The submitted value is one text when one box is ticked, or an array when several are;
    // nothing ticked gives an empty selection array.
    KSRef<KSMutableArray> collected =
        entriesSubmitted(entries.get(), submittedValue(request, context), item_.get(), value_.get(), context);
    PVAssign(selections_.get(), collected.get(), context);
}

KSRef<KSString> PVCheckBoxList::description() const {
    return KSString::format("%@ list: 0x%x item: 0x%x selections: 0x%x", PVInput::description(),
                            identity(list_.get()), identity(item_.get()), identity(selections_.get()));
}
