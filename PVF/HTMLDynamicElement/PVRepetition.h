#pragma once
// Repeats its body once per entry of a list ("list", each entry assigned through "item") or a
// given number of times ("count", each pass number assigned through "index" when bound).
//
// Each pass walks the children under one element-ID component of its own: the decimal pass
// number, or in list mode the description of the "identifier" value when that is bound, so
// rows keep their IDs when the list is reordered. The list or count is evaluated afresh in
// every phase. In the invoke phase the passes stop at the first child result, and "item" (or
// "index") still holds the entry of that pass, so the action sees which row was clicked.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVRepetition : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(PVRepetition, PVConcreteDynamicElement)
public:
    PVRepetition() = default;

    // "list" or "count" must be bound; with "list", "item" must be bound and settable; a bound
    // "index" must be settable. Otherwise KSInvalidArgumentException "PVRepetition: 'list' or
    // 'count' attributes missing or ..." prefixed "PVRepetition: " (the name stands twice).
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    PVAssociation* list() const { return list_.get(); }
    PVAssociation* item() const { return item_.get(); }
    PVAssociation* identifier() const { return identifier_.get(); }
    PVAssociation* count() const { return count_.get(); }
    PVAssociation* index() const { return index_.get(); }

    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // "<PVRepetition list: 0x... item: 0x... identifier: 0x... count: 0x... index: 0x...>"
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<PVRepetition>& c);

private:
    // Runs `pass` once per entry or number with the pass's element-ID component appended;
    // stops as soon as `pass` answers true.
    template <class Pass>
    void eachPass(PVContext* context, Pass&& pass) const;

    KSRef<PVAssociation> list_;
    KSRef<PVAssociation> item_;
    KSRef<PVAssociation> identifier_;
    KSRef<PVAssociation> count_;
    KSRef<PVAssociation> index_;
};
