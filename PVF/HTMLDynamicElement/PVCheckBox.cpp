/*
 * Implements check boxes and radio buttons with one macro that expands the same four methods for
 * each class; the classes differ only in Kind, the "type" string and the error prefix. Init strips
 * "checked" and "selection" from the pass-through bindings, initialises the input, then validates
 * the combination. Rendering replaces "value" and "checked" with the box's own value text and tick
 * state. The prepare pass compares the submitted entry with that same value text and writes the
 * result back through "checked" or "selection".
 */
#include "PVF/HTMLDynamicElement/PVCheckBox.h"

#include <cstdint>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

KS_DEFINE_CLASS(PVCheckBox)
KS_DEFINE_CLASS(PVRadioButton)

namespace {
// The only behaviour that differs between the two classes: array lookup in isOn, and what
// boxPrepare assigns.
enum class Kind { CheckBox, Radio };

// The box's own value text: the description of the "value" value when "value" is bound (none
// when it yields nothing), otherwise the element ID.
KSRef<KSString> boxValueText(const PVAssociation* value, PVContext* context) {
    // With no "value" binding, the element ID serves as the value text, so each box submits a
    // value of its own.
    if (!value) return context->elementID();
    KSRef<KSObject> v = PVEvaluate(value, context);
    return v ? v->description() : nullptr;
}

// Whether the submitted entry ticks the box: a check box looks into an array of values.
bool isOn(Kind kind, KSObject* submitted, const KSString* own) {
    // A missing entry, or no value text of its own, means unticked.
    if (!submitted || !own) return false;
    // A non-array entry falls through to equality; for own text "a", both ["a","b"] and "a" count
    // as ticked.
    if (kind == Kind::CheckBox)
        if (auto* values = ks_cast<KSArray>(submitted)) return values->containsObject(own);
    return submitted->isEqual(own);
}

void checkBindings(const KSDictionary* associations, PVAssociation* value, KSRef<PVAssociation>& checked,
                   KSRef<PVAssociation>& selection) {
    checked = KSRetain(PVBindingNamed(associations, PVHTMLCheckedAttribute));
    selection = KSRetain(PVBindingNamed(associations, PVHTMLSelectionAttribute));
    // Exactly one of "checked" and "value" must be bound. "checked" must be settable. "selection"
    // must be settable only when "value" is bound. A "selection" bound without "value" passes and
    // is never used.
    bool good = (static_cast<bool>(checked) != static_cast<bool>(value)) &&
                (!checked || checked->isValueSettable()) && (!value || !selection || selection->isValueSettable());
    if (!good) KSException::raise(KSInvalidArgumentException, "Bad attribute list.");
}

KSRef<KSMutableDictionary> boxAttributes(KSRef<KSMutableDictionary> attributes, const PVAssociation* value,
                                         const PVAssociation* checked, const PVAssociation* selection,
                                         PVContext* context) {
    KSRef<KSString> checkedKey = KSStr(PVHTMLCheckedAttribute);
    KSRef<KSString> valueKey = KSStr(PVHTMLValueAttribute);
    // Whatever the base put under these keys is dropped, so only the values computed here appear.
    attributes->removeObjectForKey(checkedKey.get());
    attributes->removeObjectForKey(valueKey.get());
    KSRef<KSString> own = boxValueText(value, context);
    // Without value text, neither "value" nor "checked" is written.
    if (!own) return attributes;
    attributes->setObjectForKey(own, valueKey.get());
    bool ticked;
    if (value) {
        KSRef<KSObject> selected = PVEvaluate(selection, context);
        // Compares by description: if "selection" yields the number 2 and the own text is "2", the
        // box renders ticked.
        ticked = selected && selected->description()->isEqualToString(own.get());
    } else {
        ticked = PVIsTrue(checked, context);
    }
    // An empty string produces the valueless "checked" attribute.
    if (ticked) attributes->setObjectForKey(KSString::string(), checkedKey.get());
    return attributes;
}

void boxPrepare(Kind kind, KSObject* submitted, const PVAssociation* value, const PVAssociation* checked,
                const PVAssociation* selection, PVContext* context) {
    KSRef<KSString> own = boxValueText(value, context);
    bool on = isOn(kind, submitted, own.get());
    // A check box assigns its own value text; a radio button the entry that came back (equal
    // to its value text whenever it is on).
    KSObject* assigned = kind == Kind::CheckBox ? static_cast<KSObject*>(own.get()) : submitted;
    if (value) {
        // An unticked box leaves "selection" untouched, so among boxes sharing it, the ticked
        // one's value is the one that remains.
        if (on) PVAssign(selection, assigned, context);
    } else {
        // Unticking assigns null, so the "checked" variable is cleared when a box comes back off.
        PVAssign(checked, on ? assigned : nullptr, context);
    }
}

KSRef<KSString> boxDescription(const KSString* base, const PVAssociation* checked, const PVAssociation* selection) {
    return KSString::format("<%@ checked: 0x%x selection: 0x%x>", base,
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(checked)),
                            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(selection)));
}
}  // namespace

// Prefix is the format PVGuardInit uses to prefix errors raised during init.
#define PV_BOX_METHODS(Self, KindValue, Type, Prefix)                                                       \
    bool Self::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations, \
                                                       const KSArray*) {                                     \
        return PVGuardInit(Prefix, [&] {                                                                     \
            KSRef<KSMutableDictionary> rest =                                                                \
                PVBindingsWithout(associations, {PVHTMLCheckedAttribute, PVHTMLSelectionAttribute});          \
            if (!initInput(name, rest.get(), Type, nullptr))                                                 \
                KSException::raise(KSGenericException, "Superclass initialization");                        \
            checkBindings(associations, value_.get(), checked_, selection_);                                 \
            return true;                                                                                     \
        });                                                                                                  \
    }                                                                                                        \
    KSRef<KSMutableDictionary> Self::attributeDictionaryWithResponseInContext(PVResponse* response,           \
                                                                            PVContext* context) const {      \
        return boxAttributes(PVInput::attributeDictionaryWithResponseInContext(response, context), value_.get(), \
                             checked_.get(), selection_.get(), context);                                     \
    }                                                                                                        \
    void Self::prepareForRequestInContext(PVRequest* request, PVContext* context) {                          \
        if (disabledInContext(context)) return;                                                              \
        boxPrepare(KindValue, submittedValue(request, context), value_.get(), checked_.get(), selection_.get(), \
                   context);                                                                                 \
    }                                                                                                        \
    KSRef<KSString> Self::description() const {                                                              \
        return boxDescription(PVInput::description().get(), checked_.get(), selection_.get());               \
    }

PV_BOX_METHODS(PVCheckBox, Kind::CheckBox, "checkbox", "PVCheckBox: %@")
PV_BOX_METHODS(PVRadioButton, Kind::Radio, "radio", "PVRadioButton: %@")

#undef PV_BOX_METHODS
