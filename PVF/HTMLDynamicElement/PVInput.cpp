/*
 * Form input elements that share one way of naming a field, writing its tag and reading it back.
 * PVInput keeps the disabled, name, partialName and value bindings and passes the rest through as
 * attributes. In the response pass, it writes name, value and disabled from those bindings. In the
 * request pass, prepareForRequestInContext reads the form value under the same computed name and
 * assigns it into value. Because of this, the element ID in the context must be the same in both
 * passes. The subclasses fix the type through initInput and change which parts they write or read.
 * The text area writes its value as body text, and the submit button evaluates its action when it
 * is pressed.
 */
#include "PVF/HTMLDynamicElement/PVInput.h"

#include <cstdint>
#include <string>

#include "PVF/DynamicElement/PVAssociation.h"
#include "PVF/DynamicElement/PVAttributeNames.h"
#include "PVF/DynamicElement/PVInitGuard.h"
#include "PVF/Element/PVContext.h"
#include "PVF/Element/PVRequest.h"
#include "PVF/HTMLElement/PVHTMLElement.h"

KS_DEFINE_CLASS(PVInput)
KS_DEFINE_CLASS(PVTextField)
KS_DEFINE_CLASS(PVPasswordField)
KS_DEFINE_CLASS(PVHiddenField)
KS_DEFINE_CLASS(PVText)
KS_DEFINE_CLASS(PVSubmitButton)
KS_DEFINE_CLASS(PVResetButton)

namespace {
// One shared empty string serves as the value of a bare "disabled" attribute; it is never
// destroyed.
const KSRef<KSString>& emptyText() {
    static const KSRef<KSString>* empty = new KSRef<KSString>(KSString::string());
    return *empty;
}
}  // namespace

// ---- PVInput ----------------------------------------------------------------------------------

bool PVInput::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                      const KSArray* contentElements) {
    return PVGuardInit("PVInput: %@", [&] {
        // "type" is not removed here, so a type set by initInput passes through as a tag
        // attribute.
        KSRef<KSMutableDictionary> rest = PVBindingsWithout(
            associations, {PVHTMLDisabledAttribute, PVHTMLNameAttribute, PVHTMLPartialNameAttribute, PVHTMLValueAttribute});
        if (!PVHTMLDynamicElement::initWithNameAssociationsContentElements(name, rest.get(), contentElements))
            KSException::raise(KSGenericException, "SuperClass Initialization");
        disabled_ = KSRetain(PVBindingNamed(associations, PVHTMLDisabledAttribute));
        name_ = KSRetain(PVBindingNamed(associations, PVHTMLNameAttribute));
        partialName_ = KSRetain(PVBindingNamed(associations, PVHTMLPartialNameAttribute));
        value_ = KSRetain(PVBindingNamed(associations, PVHTMLValueAttribute));
        // The two naming bindings exclude each other.
        if (name_ && partialName_)
            KSException::raise(KSInvalidArgumentException,
                               "PVInput: cannot have 'name' and 'partialName' attribute at the same time.");
        return true;
    });
}

// The caller's dictionary is copied before a fixed type is set. That fixed type replaces any
// "type" binding, and a null type (text area) leaves the bindings as they are.
bool PVInput::initInput(const KSString* name, const KSDictionary* associations, const char* type,
                        const KSArray* contentElements) {
    KSRef<KSMutableDictionary> all = associations ? associations->mutableCopy() : KSMutableDictionary::dictionary();
    if (type) all->setObjectForKey(PVAssociation::associationWithValue(KSStr(type).get()), PVHTMLTypeAttribute);
    // The qualified call bypasses virtual dispatch, so a subclass override that calls initInput
    // does not re-enter itself.
    return PVInput::initWithNameAssociationsContentElements(name, all.get(), contentElements);
}

void PVInput::requireSettableValue() const {
    // The request pass assigns the submitted text into value, so value must exist and be settable.
    if (!value_ || !value_->isValueSettable())
        KSException::raise(KSInvalidArgumentException, "'value' attribute not present or is a constant");
}

KSRef<KSString> PVInput::elementName() const {
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("input"));
    return *tag;
}

bool PVInput::disabledInContext(PVContext* context) const { return PVIsTrue(disabled_.get(), context); }

// Precedence runs name, then partialName, then the element ID itself; only when all of these yield
// nothing does it raise. With element ID "Main.0.3" and partialName "email", the name is
// "Main.0.email".
KSRef<KSString> PVInput::nameInContext(PVContext* context) const {
    if (KSRef<KSObject> n = PVEvaluate(name_.get(), context)) return n->description();
    if (KSRef<KSObject> partial = PVEvaluate(partialName_.get(), context))
        return _elementIDForNameInContext(partial->description().get(), context);
    // An empty element ID counts as none and falls through to the raise.
    if (KSRef<KSString> id = context->elementID(); id && id->length() > 0) return id;
    KSException::raise(KSGenericException, "Cannot evaulate 'name' attribute on input.");
}

KSRef<KSString> PVInput::_elementIDForNameInContext(const KSString* partialName, PVContext* context) const {
    // The context's element ID is restored afterwards, so the elements that follow still see their
    // own IDs.
    KSRef<KSString> saved = context->elementID();
    context->deleteLastElementIDComponent();
    context->appendElementIDComponent(partialName);
    KSRef<KSString> result = context->elementID();
    context->setElementID(saved.get());
    return result;
}

KSRef<KSMutableDictionary> PVInput::inputAttributes(PVResponse* response, PVContext* context, bool withValue) const {
    KSRef<KSMutableDictionary> attributes = PVHTMLDynamicElement::attributeDictionaryWithResponseInContext(response, context);
    KSRef<KSString> disabledKey = KSStr(PVHTMLDisabledAttribute);
    // A disabled input gets a bare "disabled" attribute; otherwise any "disabled" key is removed,
    // so only the binding decides.
    if (disabledInContext(context))
        attributes->setObjectForKey(emptyText(), disabledKey.get());
    else
        attributes->removeObjectForKey(disabledKey.get());
    KSRef<KSString> valueKey = KSStr(PVHTMLValueAttribute);
    // With withValue false, any value attribute is removed even if one came through the
    // pass-through bindings.
    KSRef<KSString> text = withValue ? valueText(context) : nullptr;
    if (text)
        attributes->setObjectForKey(text, valueKey.get());
    else
        attributes->removeObjectForKey(valueKey.get());
    // The name is set last, so it overrides any pass-through "name".
    attributes->setObjectForKey(nameInContext(context), PVHTMLNameAttribute);
    return attributes;
}

KSRef<KSMutableDictionary> PVInput::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                           PVContext* context) const {
    return inputAttributes(response, context, true);
}

KSObject* PVInput::submittedValue(PVRequest* request, PVContext* context) const {
    if (!request) return nullptr;
    // Uses the same name computation as the response pass, so the form key matches the name
    // attribute that was written.
    KSRef<KSString> field = nameInContext(context);
    return request->formValueForKey(field.get());
}

KSRef<KSString> PVInput::valueText(PVContext* context) const { return PVEvaluateText(value_.get(), context); }

void PVInput::prepareForRequestInContext(PVRequest* request, PVContext* context) {
    // A disabled field or an unbound value leaves the binding untouched.
    if (disabledInContext(context) || !value_) return;
    KSObject* submitted = submittedValue(request, context);
    // A field missing from the form assigns a null text to the value binding.
    KSRef<KSString> text = submitted ? submitted->description() : nullptr;
    PVAssign(value_.get(), text.get(), context);
}

void PVInput::registerClass(KSClassBuilder<PVInput>& c) {
    c.method("disabledInContext:", &PVInput::disabledInContext);
    c.method("nameInContext:", &PVInput::nameInContext);
    c.method("_elementIDForName:inContext:", &PVInput::_elementIDForNameInContext);
}

// ---- text field, password field, hidden field --------------------------------------------------

namespace {
// A field typed in by the user as text, whatever the browser offers for typing it: the types of
// today's HTML whose value is one line of text keep their type; anything else (none, a type
// that is no such field, one bound to a key path) is written as "text".
const char* textFieldType(const KSDictionary* associations) {
    // The first entry, "text", is the fallback for every case not listed.
    static constexpr const char* kTextTypes[] = {"text", "email", "date",           "number", "tel",
                                                 "url",  "search", "range",         "color",  "time",
                                                 "datetime-local", "month", "week"};
    // Only a constant "type" binding is considered; a binding to a key path yields no constant and
    // falls back to "text".
    auto* constant = ks_cast<PVConstantValueAssociation>(PVBindingNamed(associations, PVHTMLTypeAttribute));
    KSRef<KSObject> value = constant ? constant->value() : nullptr;
    if (!value) return kTextTypes[0];
    // Compared in lower case, so "EMAIL" keeps its type as "email", while "checkbox" becomes
    // "text".
    std::string type = value->description()->lowercaseString()->UTF8String();
    for (const char* known : kTextTypes)
        if (type == known) return known;
    return kTextTypes[0];
}
}  // namespace

// The generated init ignores content elements, fixes the type, and requires a settable value. Type
// expands inside the method body, so it can refer to the associations parameter.
#define PV_TEXT_INPUT_INIT(Self, Type, Prefix, SuperFailure)                                              \
    bool Self::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations, \
                                                       const KSArray*) {                                   \
        return PVGuardInit(Prefix, [&] {                                                                   \
            if (!initInput(name, associations, Type, nullptr))                                             \
                KSException::raise(KSGenericException, SuperFailure);                                     \
            requireSettableValue();                                                                        \
            return true;                                                                                   \
        });                                                                                                \
    }

PV_TEXT_INPUT_INIT(PVTextField, textFieldType(associations), "PVTextField: %@", "Superclass initialization")
PV_TEXT_INPUT_INIT(PVPasswordField, "password", "PVPasswordField: %@", "Error in superclass initialization.")
PV_TEXT_INPUT_INIT(PVHiddenField, "hidden", "PVHiddenField: %@", "Error in superclass initialization.")

#undef PV_TEXT_INPUT_INIT

KSRef<KSMutableDictionary> PVPasswordField::attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                                   PVContext* context) const {
    // The password is never echoed back into the page.
    return inputAttributes(response, context, false);
}

// ---- text area ------------------------------------------------------------------------------------

bool PVText::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                     const KSArray* contentElements) {
    // Passing no type keeps any "type" binding, and content elements are kept as the body.
    return PVGuardInit("PVText: %@", [&] {
        if (!initInput(name, associations, nullptr, contentElements))
            KSException::raise(KSGenericException, "Superclass initialization.");
        requireSettableValue();
        return true;
    });
}

KSRef<KSString> PVText::elementName() const {
    static const KSRef<KSString>* tag = new KSRef<KSString>(KSStr("textarea"));
    return *tag;
}

void PVText::generateResponseInContext(PVResponse* response, PVContext* context) {
    // The value goes into the body, so the tag is written as if "value" were unbound; the
    // binding itself stays, since this element serves every request of its component.
    KSRef<KSMutableDictionary> attributes = inputAttributes(response, context, false);
    // A copy, so that the value text is added after the body without changing the shared
    // contentElements_.
    KSRef<KSMutableArray> content = contentElements_ ? contentElements_->mutableCopy() : KSMutableArray::array();
    if (KSRef<KSString> text = valueText(context))
        if (KSRef<PVHTMLElement> string = PVHTMLElement::elementWithNameAttributeStringContentElements(nullptr, text.get(), nullptr))
            content->addObject(string);
    renderTag(response, context, elementName().get(), attributes.get(), content.get());
}

// ---- submit button --------------------------------------------------------------------------------

bool PVSubmitButton::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                             const KSArray*) {
    return PVGuardInit("PVSubmitButton: %@", [&] {
        KSRef<KSMutableDictionary> rest =
            PVBindingsWithout(associations, {PVHTMLActionAttribute, PVHTMLMultipleSubmitAttribute});
        // Supplies a constant value "submit" when none is bound; no settable value is demanded
        // here.
        if (!rest->objectForKey(PVHTMLValueAttribute))
            rest->setObjectForKey(PVAssociation::associationWithValue(KSStr("submit").get()), PVHTMLValueAttribute);
        if (!initInput(name, rest.get(), "submit", nullptr))
            KSException::raise(KSGenericException, "Error in superclass initialization.");
        action_ = KSRetain(PVBindingNamed(associations, PVHTMLActionAttribute));
        multipleSubmit_ = KSRetain(PVBindingNamed(associations, PVHTMLMultipleSubmitAttribute));
        // A button without an action binding raises.
        if (!action_) KSException::raise(KSInvalidArgumentException, "PVSubmitButton: no 'action' attribute specified.");
        return true;
    });
}

// Empty, so the button's value binding is never assigned from the form.
void PVSubmitButton::prepareForRequestInContext(PVRequest*, PVContext*) {}

KSRef<KSObject> PVSubmitButton::invokeActionForRequestInContext(PVRequest* request, PVContext* context) {
    // Nothing happens for a null request or a disabled button.
    if (!request || disabledInContext(context)) return nullptr;
    bool pressed;
    if (PVIsTrue(multipleSubmit_.get(), context)) {
        // In the HTML form standard only the activated submit button's name is sent, so a value
        // under this name marks this button as the one pressed.
        pressed = submittedValue(request, context) != nullptr;
    } else {
        // The button belongs to the submitted form when the sender (the form) is the button's
        // ancestor: compared component by component, so the form Main.0.1 does not claim the
        // button Main.0.10.3 of its neighbour.
        KSRef<KSString> sender = request->urlSenderID();
        std::u16string_view id = context->elementIDView();
        // With sender "Main.0.1", the id "Main.0.1.4" has '.' at index 8 and is pressed, while
        // "Main.0.10.3" has '0' there and is not. An empty sender is rejected, since it would be a
        // prefix of every ID.
        pressed = sender && sender->length() > 0 && id.starts_with(sender->view()) &&
                  (id.size() == sender->length() || id[sender->length()] == u'.');
    }
    // The action is evaluated only when the button was pressed.
    return pressed ? PVEvaluate(action_.get(), context) : nullptr;
}

// ---- reset button ---------------------------------------------------------------------------------

bool PVResetButton::initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                            const KSArray*) {
    return PVGuardInit("PVResetButton: %@", [&] {
        // Fixed type "reset", with no value requirement.
        if (!initInput(name, associations, "reset", nullptr))
            KSException::raise(KSGenericException, "Superclass initialization.");
        return true;
    });
}

// Empty, so a reset button never writes into its bindings.
void PVResetButton::prepareForRequestInContext(PVRequest*, PVContext*) {}
