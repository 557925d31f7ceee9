/*
 * Controllers for the structural-element pages, each holding fixed lists, trees or values that
 * templates walk through their ivar bindings. The node helper builds dictionaries with "name" and,
 * only when there are any, "children". StructRows and StructTree record the current "item" as
 * "picked" and answer themselves. StructCycle's tree holds itself, so its destructor must cut that
 * link. StructInner replaces its own output with a redirection.
 */
#include "tests/host/RundleTestStructural.h"

#include "PVF/Component/PVComponentController.h"
#include "PVF/HTMLDynamicElement/PVNoContentElement.h"
#include "PVF/HTMLDynamicElement/PVRedirectionElement.h"

namespace {
// Builds a new array with one string per text, in the order given.
KSRef<KSArray> strings(std::initializer_list<const char*> texts) {
    auto a = KSMutableArray::array();
    for (const char* t : texts) a->addObject(KSStr(t));
    return a;
}

// A node with no children gets no "children" key at all, rather than an empty array.
KSRef<KSMutableDictionary> node(const char* name, std::initializer_list<KSRef<KSMutableDictionary>> children = {}) {
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSStr(name), "name");
    auto a = KSMutableArray::array();
    for (const auto& c : children) a->addObject(c);
    if (a->count() > 0) d->setObjectForKey(a, "children");
    return d;
}
}  // namespace

class StructRows : public PVComponentController {
    KS_DECLARE_CLASS(StructRows, PVComponentController)
public:
    StructRows() : rows_(strings({"alpha", "beta", "gamma"})) {
        auto entries = KSMutableArray::array();
        // The entries keep the order k7, k2 as written; they are not sorted.
        for (const char* key : {"k7", "k2"}) {
            auto d = KSMutableDictionary::dictionary();
            d->setObjectForKey(KSStr(key), "key");
            entries->addObject(d);
        }
        entries_ = entries;
    }
    KSRef<KSObject> pick() {
        // Copies whatever item_ holds when the action runs, which may be empty.
        picked_ = item_;
        // Returning the controller itself makes the current page the result.
        return KSRef<KSObject>::retain(this);
    }
    // This action answers a no-content element instead of the page.
    KSRef<KSObject> quiet() { return PVNoContentElement::element(); }
    static void registerClass(KSClassBuilder<StructRows>& c) {
        c.ivar("rows", &StructRows::rows_);
        c.ivar("entries", &StructRows::entries_);
        c.ivar("item", &StructRows::item_);
        c.ivar("entry", &StructRows::entry_);
        c.ivar("index", &StructRows::index_);
        c.ivar("picked", &StructRows::picked_);
        c.method("pick", &StructRows::pick);
        c.method("quiet", &StructRows::quiet);
    }
    KSRef<KSObject> rows_, entries_, item_, entry_, index_, picked_;
};

class StructShow : public PVComponentController {
    KS_DECLARE_CLASS(StructShow, PVComponentController)
public:
    StructShow()
        : zero_(KSNumber::numberWithInt(0)), markup_(KSStr("Fish & Chips <today>")), one_(KSNumber::numberWithInt(1)) {}
    static void registerClass(KSClassBuilder<StructShow>& c) {
        c.ivar("zero", &StructShow::zero_);
        c.ivar("nothing", &StructShow::nothing_);
        c.ivar("markup", &StructShow::markup_);
        c.ivar("one", &StructShow::one_);
    }
    KSRef<KSObject> zero_, nothing_, markup_, one_;
};

class StructTree : public PVComponentController {
    KS_DECLARE_CLASS(StructTree, PVComponentController)
public:
    StructTree() {
        auto roots = KSMutableArray::array();
        // The tree is A with children A1 and A2, where A2 has child A2a, followed by a leaf B.
        roots->addObject(node("A", {node("A1"), node("A2", {node("A2a")})}));
        roots->addObject(node("B"));
        roots_ = roots;
    }
    KSRef<KSObject> pick() {
        auto* d = ks_cast<KSDictionary>(item_.get());
        // Only the item's "name" is kept. An item that is empty or is not a dictionary clears
        // picked.
        picked_ = d ? KSRef<KSObject>::retain(d->objectForKey("name")) : nullptr;
        return KSRef<KSObject>::retain(this);
    }
    static void registerClass(KSClassBuilder<StructTree>& c) {
        c.ivar("roots", &StructTree::roots_);
        c.ivar("item", &StructTree::item_);
        c.ivar("stack", &StructTree::stack_);
        c.ivar("picked", &StructTree::picked_);
        c.method("pick", &StructTree::pick);
    }
    KSRef<KSObject> roots_, item_, stack_, picked_;
};

class StructCycle : public PVComponentController {
    KS_DECLARE_CLASS(StructCycle, PVComponentController)
public:
    StructCycle() {
        // A node that is its own child; the cycle is broken when the controller goes.
        self_ = node("loop");
        auto children = KSMutableArray::array();
        // The children array holds self_, and self_ holds that array, so each keeps the other's
        // reference count above zero.
        children->addObject(self_);
        self_->setObjectForKey(children, "children");
        roots_ = KSArray::arrayWithObjects({self_});
    }
    // Removing "children" releases the array and with it the array's hold on self_, so the node
    // can be freed once this controller's reference goes.
    ~StructCycle() override { self_->removeObjectForKey(KSStr("children").get()); }
    static void registerClass(KSClassBuilder<StructCycle>& c) {
        c.ivar("roots", &StructCycle::roots_);
        c.ivar("item", &StructCycle::item_);
        c.ivar("stack", &StructCycle::stack_);
    }
    KSRef<KSMutableDictionary> self_;
    KSRef<KSObject> roots_, item_, stack_;
};

class StructJump : public PVComponentController {
    KS_DECLARE_CLASS(StructJump, PVComponentController)
public:
    // StructJump has no fields or actions.
    static void registerClass(KSClassBuilder<StructJump>&) {}
};

class StructInner : public PVComponentController {
    KS_DECLARE_CLASS(StructInner, PVComponentController)
public:
    KSRef<KSObject> willGenerateResponseInContext(PVResponse*, PVContext*) override {
        // The redirection is made non-permanent (false), and returning it takes the place of this
        // component's template output.
        return PVRedirectionElement::redirectionWithURLPermanent(KSStr("next/page.html").get(), false);
    }
    static void registerClass(KSClassBuilder<StructInner>&) {}
};

KS_DEFINE_CLASS(StructRows)
KS_DEFINE_CLASS(StructShow)
KS_DEFINE_CLASS(StructTree)
KS_DEFINE_CLASS(StructCycle)
KS_DEFINE_CLASS(StructJump)
KS_DEFINE_CLASS(StructInner)

void RundleRegisterStructuralTestComponents() {
    // Sets up the six structural classes for RundleRegisterTestComponents, which calls this
    // function.
    StructRows::staticClass();
    StructShow::staticClass();
    StructTree::staticClass();
    StructCycle::staticClass();
    StructJump::staticClass();
    StructInner::staticClass();
}
