#pragma once
// Input elements: the common base of everything a user fills in or presses inside a form, and
// the text-like inputs and buttons built on it. The choice elements (PVCheckBox.h,
// PVPopUpButton.h) build on the same base.
//
// Field names. An input is written into the page, and finds its value in the request's form
// values, under its field name (nameInContext): the "name" binding's text, else its element ID
// with the last component replaced by the "partialName" binding's text, else its own element
// ID. Element IDs are the same when the page is generated and when the submission comes back,
// so an input finds its value without the template author naming it.
//
// Inputs take values only when their form lets them: the form walks its children in the
// prepare pass only when it is the one submitted (PVForm.h). An input outside any form takes
// (usually absent) values in every request.
//
//   PVTextField      input type=text      "value" required, settable; a constant type of a
//                                          one-line text field (email, date, number, ...) is
//                                          kept
//   PVPasswordField  input type=password  "value" required, settable
//   PVHiddenField    input type=hidden    "value" required, settable
//   PVText           textarea             "value" required, settable; the template body is
//                                          written first, then the escaped value
//   PVSubmitButton   input type=submit    "action" required; "value" (its label) defaults to
//                                          "submit"; "multipleSubmit" makes it act only when
//                                          its own name came back
//   PVResetButton    input type=reset

#include "PVF/DynamicElement/PVDynamicElement.h"
#include "PVF/HTMLDynamicElement/PVBindings.h"

class PVAssociation;

class PVInput : public PVHTMLDynamicElement {
    KS_DECLARE_CLASS(PVInput, PVHTMLDynamicElement)
public:
    PVInput() = default;

    // Takes "disabled", "name", "partialName" and "value" out of the passed-through attributes.
    // "name" with "partialName" raises KSInvalidArgumentException "PVInput: cannot have 'name'
    // and 'partialName' attribute at the same time." (prefixed "PVInput: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    KSRef<KSString> elementName() const override;

    // "disabledInContext:" — a "disabled" binding that yields anything (a zero included).
    bool disabledInContext(PVContext* context) const;
    // "nameInContext:" — the field name (see above); KSGenericException "Cannot evaulate
    // 'name' attribute on input." when there is none.
    KSRef<KSString> nameInContext(PVContext* context) const;
    // "_elementIDForName:inContext:" — the parent's element ID followed by `partialName`; the
    // context's element ID is unchanged afterwards.
    KSRef<KSString> _elementIDForNameInContext(const KSString* partialName, PVContext* context) const;

    // The passed-through attributes, then "disabled" (valueless) when disabled, "value" (the
    // value's description) when it yields something, and "name".
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    // Assigns the submitted text (none when the field is absent) through "value"; a disabled
    // input assigns nothing.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* disabled() const { return disabled_.get(); }
    PVAssociation* partialName() const { return partialName_.get(); }
    PVAssociation* name() const { return name_.get(); }
    PVAssociation* value() const { return value_.get(); }

    static void registerClass(KSClassBuilder<PVInput>& c);

protected:
    // The attributes with or without the "value" attribute; the text area writes its value as
    // its body instead.
    KSRef<KSMutableDictionary> inputAttributes(PVResponse* response, PVContext* context, bool withValue) const;
    // What the request holds under the field name, or none.
    KSObject* submittedValue(PVRequest* request, PVContext* context) const;
    // The value binding's text, or none.
    KSRef<KSString> valueText(PVContext* context) const;
    // Initialises the input base with `associations` plus `type` forced (when given); false
    // when the base yields nothing.
    bool initInput(const KSString* name, const KSDictionary* associations, const char* type,
                   const KSArray* contentElements);
    // Raises KSInvalidArgumentException "'value' attribute not present or is a constant" unless
    // "value" is bound to a key path.
    void requireSettableValue() const;

    KSRef<PVAssociation> disabled_;
    KSRef<PVAssociation> partialName_;
    KSRef<PVAssociation> name_;
    KSRef<PVAssociation> value_;
};

#define PV_TEXT_INPUT(Self)                                                                             \
    class Self : public PVInput {                                                                       \
        KS_DECLARE_CLASS(Self, PVInput)                                                                 \
    public:                                                                                             \
        Self() = default;                                                                               \
        bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations, \
                                                     const KSArray* contentElements) override;          \
    };

PV_TEXT_INPUT(PVTextField)
PV_TEXT_INPUT(PVHiddenField)

#undef PV_TEXT_INPUT

// Takes its value like a text field but never writes one: a password sent back in the page
// would sit in the browser's cache and in every copy of the page.
class PVPasswordField : public PVInput {
    KS_DECLARE_CLASS(PVPasswordField, PVInput)
public:
    PVPasswordField() = default;
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                      PVContext* context) const override;
};

class PVText : public PVInput {
    KS_DECLARE_CLASS(PVText, PVInput)
public:
    PVText() = default;
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;
    // The template body, then the value as escaped text; the tag gets no "value" attribute.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
};

class PVSubmitButton : public PVInput {
    KS_DECLARE_CLASS(PVSubmitButton, PVInput)
public:
    PVSubmitButton() = default;
    // "action" is required (KSInvalidArgumentException "PVSubmitButton: no 'action' attribute
    // specified.", prefixed "PVSubmitButton: "); it need not be settable.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    // A button takes no value.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    // With a true "multipleSubmit": acts only when the form values hold the button's name (the
    // browser sends the pressed button's name only). Otherwise: acts whenever its form is the
    // one submitted, Enter in a text field included. Acting evaluates "action".
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* action() const { return action_.get(); }
    PVAssociation* multipleSubmit() const { return multipleSubmit_.get(); }

private:
    KSRef<PVAssociation> action_;
    KSRef<PVAssociation> multipleSubmit_;
};

class PVResetButton : public PVInput {
    KS_DECLARE_CLASS(PVResetButton, PVInput)
public:
    PVResetButton() = default;
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
};
