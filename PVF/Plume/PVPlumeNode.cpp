/*
 * Implements the base behaviour of every script node and the helpers that all nodes share. The
 * base entry points forward to one another: value falls back to evaluate, and both number and
 * truth are read from value, so a subclass overrides only what it needs. Constructors record each
 * child through noteChild, which keeps the tree depth up to date and the child list that
 * resolveSlots later walks. The remaining helpers are small and shared: boxing and truth for
 * PVPlumeValue, identity-first dictionary writes, shared small number objects, the shared "return"
 * key and truth of plain objects.
 */
#include "PVF/Plume/PVPlumeNode.h"

#include <cmath>

#include "foundation/KSNumber.h"

KS_DEFINE_CLASS(PVPlumeNode)

void PVPlumeNode::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                     PVPlumeInterpreter*) {}

KSRef<KSObject> PVPlumeNode::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*,
                                                                          PVPlumeComponentController*,
                                                                          PVPlumeInterpreter*) {
    // The base node yields none.
    return nullptr;
}

PVPlumeValue PVPlumeNode::valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                   PVPlumeComponentController* object,
                                                                   PVPlumeInterpreter* interpreter) {
    return evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
}

// An unboxed number is returned as it is; otherwise PVPlumeOperand gives 0 for none, the float of
// a number, or 0 with the object stored in other (a string value, for example, comes back as 0 and
// is kept in other).
float PVPlumeNode::numberWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                             PVPlumeComponentController* object,
                                                             PVPlumeInterpreter* interpreter, KSRef<KSObject>& other) {
    PVPlumeValue value = valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    if (value.isUnboxedNumber()) return value.unboxedNumber();
    return PVPlumeOperand(value.object(), other);
}

bool PVPlumeNode::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                             PVPlumeComponentController* object,
                                                             PVPlumeInterpreter* interpreter) {
    // Goes through value rather than evaluate, so an unboxed 0 from arithmetic tests false without
    // a number object being made.
    return valueWithContextScriptedObjectInterpreter(context, object, interpreter).truth();
}

KSRef<KSObject> PVPlumeValue::box() const {
    // Makes a new box (or takes a shared table entry) on every call; boxInPlace keeps the box
    // instead.
    if (unboxed_) return PVPlumeFloatNumber(number_);
    return object_;
}

KSObject* PVPlumeValue::boxInPlace() {
    // setObject clears unboxed_, so a second call returns the same object without boxing again.
    if (unboxed_) setObject(PVPlumeFloatNumber(number_));
    return object_.get();
}

bool PVPlumeValue::truth() const {
    if (unboxed_) return number_ != 0;
    return PVPlumeTruth(object_.get());
}

void PVPlumeNode::noteChild(KSObject* child, bool sameLevel) {
    PVPlumeNode* node = ks_cast<PVPlumeNode>(child);
    // Children that are not nodes are neither counted nor kept.
    if (!node) return;
    // For example, a node of depth 1 that notes a child of depth 3 becomes 4; noting the same
    // child with sameLevel makes it 3.
    unsigned depth = sameLevel ? node->depth_ : node->depth_ + 1;
    if (depth > depth_) depth_ = depth;
    children_.push_back(node);
}

// Without recursion: a chain of operators may be far longer than the tree is deep.
void PVPlumeNode::resolveSlots(const PVPlumeFrameLayout& layout) {
    // An explicit stack of pending nodes; each popped node resolves its own slots and then queues
    // its children.
    std::vector<PVPlumeNode*> pending{this};
    while (!pending.empty()) {
        PVPlumeNode* node = pending.back();
        pending.pop_back();
        node->resolveOwnSlots(layout);
        pending.insert(pending.end(), node->children_.begin(), node->children_.end());
    }
}

void PVPlumeNode::noteChildren(const KSArray* children) {
    if (!children) return;
    // Nested arrays are flattened by recursion, so each node inside them is noted at the ordinary
    // level.
    for (const auto& child : *children) {
        if (auto* list = ks_cast<const KSArray>(child.get()))
            noteChildren(list);
        else
            noteChild(child.get());
    }
}

namespace {
using EntriesOf = PVPlumeDictionaryEntries;
constexpr size_t kScanLimit = PVPlumeDictionaryEntries::kScanLimit;
}  // namespace

void PVPlumeSet(KSMutableDictionary* dictionary, KSRef<KSObject> value, const KSString* key) {
    if (value) {
        auto& entries = dictionary->*EntriesOf::member;
        // The in-place replacement happens only for a non-null value in a small dictionary that
        // already holds this very key object; a removal, a larger dictionary or an equal but
        // different key string falls through to setObjectForKey.
        if (entries.size() <= kScanLimit) {
            for (auto& e : entries)
                if (e.key.get() == key) {
                    e.value = std::move(value);
                    return;
                }
        }
    }
    dictionary->setObjectForKey(std::move(value), key);
}

KSRef<KSObject> PVPlumeFloatNumber(float value) {
    // The table has 4352 slots, one for each whole number from -256 to 4095; 3.0 takes slot 259.
    constexpr int kLowest = -256, kHighest = 4095;
    static KSNumber* table[kHighest - kLowest + 1];
    // The range is checked before the int cast, so the float is never converted from outside int
    // range; NaN fails both comparisons and gets its own object.
    if (value >= kLowest && value <= kHighest) {
        int i = static_cast<int>(value);
        // 3.5 fails the whole-number test; -0.0 is excluded so its sign is not lost to the shared
        // 0 entry.
        if (static_cast<float>(i) == value && !(value == 0 && std::signbit(value))) {
            KSNumber*& slot = table[i - kLowest];
            if (!slot) slot = KSNumber::numberWithFloat(value).leak();  // lives for the process
            // Adds a reference for the caller, while the table keeps the one it already holds.
            return KSRef<KSObject>::retain(slot);
        }
    }
    return KSNumber::numberWithFloat(value);
}

KSString* PVPlumeReturnKey() {
    // Every caller gets the same string object, so the identity scan in PVPlumeGet and PVPlumeSet
    // finds the result entry.
    static KSString* key = KSStr("return").leak();  // lives for the process
    return key;
}

bool PVPlumeTruth(const KSObject* value) {
    if (!value) return false;
    // A number is tested in double precision, so only exact zero is false.
    if (const KSNumber* n = PVPlumeAsNumber(value)) return n->doubleValue() != 0;
    return true;
}

KSRef<KSString> PVPlumeDescribe(const KSObject* value) { return KSString::format("%@", value); }
