#pragma once
// Shows its body only while its "condition" binding yields a value. The test is for presence:
// a number zero, a false boolean object or an empty string all show the body; only no value
// hides it. The conditional writes no tag and adds no element-ID component of its own, so its
// children have the IDs they would have without it.

#include "PVF/DynamicElement/PVDynamicElement.h"

class PVConditional : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(PVConditional, PVConcreteDynamicElement)
public:
    PVConditional() = default;

    // "condition" must be the one and only binding (KSGenericException "Missing 'condition'
    // attribute in PVCondition initialization or too many attributes.", prefixed
    // "PVConditional: ").
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    PVAssociation* condition() const { return condition_.get(); }

    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // "<base description condition: 0x...>"
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<PVConditional>& c);

private:
    bool holds(PVContext* context) const;

    KSRef<PVAssociation> condition_;
};
