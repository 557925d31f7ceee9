#pragma once
// Check boxes and radio buttons: one "input" tag each, bound either to a "checked" variable
// (present means ticked; the box's value text is then its element ID) or to a "value" that is
// copied into a "selection" variable when the box comes back ticked. Exactly one of "checked"
// and "value" is bound.
//
// Several check boxes under one "name" binding come back as an array of the ticked values;
// each box looks for its own value text in it. A radio button has no array handling: it is on
// when the submitted entry equals its value text. Radio buttons that exclude each other need a
// common "name" binding; without one each button is a field of its own.

#include "PVF/HTMLDynamicElement/PVInput.h"

#define PV_BOX_CLASS(Self)                                                                                  \
    class Self : public PVInput {                                                                           \
        KS_DECLARE_CLASS(Self, PVInput)                                                                     \
    public:                                                                                                 \
        Self() = default;                                                                                   \
        /* KSInvalidArgumentException "Bad attribute list." (prefixed with the class name) unless     */  \
        /* exactly one of "checked" and "value" is bound, "checked" is settable, and "selection" is   */  \
        /* settable when bound together with "value".                                                 */  \
        bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations, \
                                                     const KSArray* contentElements) override;              \
        /* "type", "name", "disabled", then "value" (the box's value text) and "checked" (valueless). */  \
        KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,           \
                                                                           PVContext* context) const override; \
        void prepareForRequestInContext(PVRequest* request, PVContext* context) override;                   \
        PVAssociation* checked() const { return checked_.get(); }                                           \
        PVAssociation* selection() const { return selection_.get(); }                                       \
        /* "<base description checked: 0x... selection: 0x...>" */                                         \
        KSRef<KSString> description() const override;                                                      \
                                                                                                            \
    private:                                                                                                \
        KSRef<PVAssociation> checked_;                                                                      \
        KSRef<PVAssociation> selection_;                                                                    \
    };

PV_BOX_CLASS(PVCheckBox)
PV_BOX_CLASS(PVRadioButton)

#undef PV_BOX_CLASS
