#pragma once
// Lists to choose from: the pop-up list (one choice) and the scrolling list (PVBrowser, one or
// several choices), each a "select" tag with one "option" per entry of the array the "list"
// binding yields, and the check-box list (several choices), one labelled check box per entry.
//
// While the options are written, and again while a submission is matched, each entry in turn
// is assigned through "item", so that a "value" binding can compute the text shown for it (for
// example item.name); without "value" the entry itself is shown. Options carry no "value"
// attribute, so the browser sends the shown text back, and the entry whose shown text it is
// goes to "selection" (pop-up) or "selections" (scrolling list). "item" is left holding the
// last entry visited; the component may rely on it only within a pass.
//
// The template body of both is kept but never written.

#include "PVF/HTMLDynamicElement/PVInput.h"

class PVPopUpButton : public PVInput {
    KS_DECLARE_CLASS(PVPopUpButton, PVInput)
public:
    PVPopUpButton() = default;

    // "list" is required; "item" must be settable when "value" is bound; "selection", when
    // bound, must be settable. Otherwise KSInvalidArgumentException "PVPopUpButton - Invalid
    // attributes: ..." (prefixed "PVPopUpButton: "). "multiple" and "size" are taken only to
    // keep them off the tag.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;
    // The options, the one equal to the "selection" value marked selected. A "list" value that
    // is not an array logs "PVSelect:'list' is not an array!" and gives no options.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
    // No field: "selection" cleared. The entry whose shown text equals the submitted text goes
    // to "selection"; when none does, the submitted text itself.
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* list() const { return list_.get(); }
    PVAssociation* item() const { return item_.get(); }
    PVAssociation* selection() const { return selection_.get(); }
    // "<base description list: 0x... item: 0x... selection: 0x...>"
    KSRef<KSString> description() const override;

private:
    KSRef<PVAssociation> list_;
    KSRef<PVAssociation> item_;
    KSRef<PVAssociation> selection_;
};

class PVBrowser : public PVInput {
    KS_DECLARE_CLASS(PVBrowser, PVInput)
public:
    PVBrowser() = default;

    // As the pop-up list with "selections" (KSInvalidArgumentException "PVBrowser: Invalid
    // attributes: ...", prefixed "PVBrowser: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;
    // The input attributes, "size" (the bound size unless it is 1 or unbound, then "5") and
    // "multiple" (valueless, when bound and yielding anything).
    KSRef<KSMutableDictionary> attributeDictionaryWithResponseInContext(PVResponse* response,
                                                                       PVContext* context) const override;
    // The options, each entry contained in the "selections" value (one object counts as a
    // one-entry array) marked selected. A non-array "list" logs "PVBrowser:'list' is not an
    // array!".
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
    // Every entry whose shown text came back goes to "selections", as an array (empty when
    // none did). A non-array "list" logs "PVBrowser: 'list' is not an array: %@".
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;

    PVAssociation* list() const { return list_.get(); }
    PVAssociation* item() const { return item_.get(); }
    PVAssociation* selections() const { return selections_.get(); }
    PVAssociation* size() const { return size_.get(); }
    PVAssociation* multiple() const { return multiple_.get(); }
    // "base description list: 0x... item: 0x... selections: 0x... multiple: 0x... size: 0x..."
    KSRef<KSString> description() const override;

private:
    KSRef<PVAssociation> list_;
    KSRef<PVAssociation> item_;
    KSRef<PVAssociation> selections_;
    KSRef<PVAssociation> size_;
    KSRef<PVAssociation> multiple_;
};

// A group of check boxes chosen as one value: one "label" per entry of "list", holding a check
// box whose value is the entry's shown text, then that text. The entries whose boxes come back
// ticked go to "selections" as an array, empty when none is ticked, as PVBrowser assigns its
// choices. The tag's other attributes are written on every box.
class PVCheckBoxList : public PVInput {
    KS_DECLARE_CLASS(PVCheckBoxList, PVInput)
public:
    PVCheckBoxList() = default;

    // As PVBrowser's rules (KSInvalidArgumentException "PVCheckBoxList: Invalid attributes:
    // ...", prefixed "PVCheckBoxList: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;
    KSRef<KSString> elementName() const override;
    // A box is written ticked when the "selections" value (one object counts as a one-entry
    // array) contains its entry.
    void generateResponseInContext(PVResponse* response, PVContext* context) override;
    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;

    KSRef<KSString> description() const override;

private:
    KSRef<PVAssociation> list_;
    KSRef<PVAssociation> item_;
    KSRef<PVAssociation> selections_;
};
