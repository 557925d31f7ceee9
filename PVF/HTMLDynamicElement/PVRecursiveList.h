#pragma once
// Walks a tree: for each entry of "list" it assigns the entry through "item", walks its body
// under the entry's position as element-ID component, and then runs the same phase on itself
// again at its own element ID, so a "list" binding such as item.children descends one level.
// Nested entries therefore share the element IDs of the outer entries at the same positions;
// in the invoke phase the first match in visiting order wins.
//
// Nesting is bounded (PVRecursiveListMaximumDepth): a "list" that yields a non-empty array at
// every level, such as a tree with a cycle, raises KSGenericException "PVRecursiveList: lists
// nested deeper than %d levels." instead of running the host out of stack.

#include "PVF/DynamicElement/PVDynamicElement.h"

inline constexpr int PVRecursiveListMaximumDepth = 512;

class PVRecursiveList : public PVConcreteDynamicElement {
    KS_DECLARE_CLASS(PVRecursiveList, PVConcreteDynamicElement)
public:
    PVRecursiveList() = default;

    // "list", "item" and "stack" must be bound, "item" and "stack" settable; otherwise the
    // initialiser yields nothing (false) and the factory reports the element it could not make.
    bool initWithNameAssociationsContentElements(const KSString* name, const KSDictionary* associations,
                                                 const KSArray* contentElements) override;

    PVAssociation* list() const { return list_.get(); }
    PVAssociation* item() const { return item_.get(); }
    PVAssociation* stack() const { return stack_.get(); }

    void prepareForRequestInContext(PVRequest* request, PVContext* context) override;
    KSRef<KSObject> invokeActionForRequestInContext(PVRequest* request, PVContext* context) override;
    void generateResponseInContext(PVResponse* response, PVContext* context) override;

    // "<PVRecursiveList list: 0x... item: 0x... stack: 0x...>"
    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<PVRecursiveList>& c);

private:
    enum class Phase { Prepare, Invoke, Generate };
    // One level of the walk; the depth travels down the call, since the element is shared.
    KSRef<KSObject> walk(Phase phase, PVRequest* request, PVResponse* response, PVContext* context, int depth);

    KSRef<PVAssociation> list_;
    KSRef<PVAssociation> item_;
    KSRef<PVAssociation> stack_;
};
