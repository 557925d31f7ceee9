#pragma once
// The shared root of the script tree. Statements and expressions are two families, but a
// statement list may hold a message expression and a condition may hold an assignment, so
// both answer the same three evaluation entry points; each family overrides the ones that
// are natural to it and inherits sensible forwards for the others.
//
// Nodes are built by the parser and never change after the action holding them is made (which
// tells them where their variables live); all run-time state lives in the context, the
// scripted object and the interpreter.

#include <vector>

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSNumber.h"
#include "foundation/KSString.h"

class PVPlumeComponentController;
class PVPlumeFrameLayout;
class PVPlumeInterpreter;

// The context of a running action: arguments, local variables and the result under "return".
// The interpreter's own contexts are frames (PVPlumeFrame.h); any dictionary will do for a
// node evaluated on its own.
using PVPlumeContext = KSMutableDictionary;

// A value on its way from one node to the next: none, an object, or a number that arithmetic
// made and nobody has needed as an object yet. Operations hand their results on unboxed, so
// an expression such as «a + b * c» or a loop test makes no number object; a number gets its
// box only where it escapes (stored in a variable, passed to an action or a message, returned
// to native code).
class PVPlumeValue {
public:
    PVPlumeValue() = default;
    PVPlumeValue(KSRef<KSObject> object) : object_(std::move(object)) {}
    static PVPlumeValue number(float v) {
        PVPlumeValue value;
        value.number_ = v;
        value.unboxed_ = true;
        return value;
    }

    bool isNone() const { return !unboxed_ && !object_; }
    // A number not boxed yet; object() is none then.
    bool isUnboxedNumber() const { return unboxed_; }
    float unboxedNumber() const { return number_; }
    KSObject* object() const { return object_.get(); }
    // The value as the object every other part of the system sees.
    KSRef<KSObject> box() const;
    // box(), kept: a variable read as an object more than once is boxed once.
    KSObject* boxInPlace();

    void setNumber(float v) {
        if (object_) object_ = nullptr;
        number_ = v;
        unboxed_ = true;
    }
    void setObject(KSRef<KSObject> object) {
        object_ = std::move(object);
        unboxed_ = false;
    }
    // A number is true when it is not zero, any other object is true, none is false.
    bool truth() const;

private:
    KSRef<KSObject> object_;
    float number_ = 0;
    bool unboxed_ = false;
};

class PVPlumeNode : public KSObject {
    KS_DECLARE_CLASS(PVPlumeNode, KSObject)
public:
    // Runs the node for its effect.
    virtual void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                    PVPlumeComponentController* object,
                                                                    PVPlumeInterpreter* interpreter);
    // The node's value (none for a statement without one).
    virtual KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                         PVPlumeComponentController* object,
                                                                         PVPlumeInterpreter* interpreter);
    // The node's value without boxing a number that arithmetic made. Every node answers
    // both this and evaluateWithContextScriptedObjectInterpreter with the same value: each
    // class overrides the one natural to it and inherits a forward for the other.
    virtual PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                   PVPlumeComponentController* object,
                                                                   PVPlumeInterpreter* interpreter);
    // The node's value as an arithmetic operand, in single precision: a number as it is and
    // none as 0, without making a number object on the way. Any other value (a string, say)
    // gives 0 and is handed back in other, for the operation to convert or report once its
    // other operand has been computed as well.
    virtual float numberWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                             PVPlumeComponentController* object,
                                                             PVPlumeInterpreter* interpreter, KSRef<KSObject>& other);
    // The node's truth, as a condition sees it.
    virtual bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                            PVPlumeComponentController* object,
                                                            PVPlumeInterpreter* interpreter);
    // Whether a single-statement body needs a ";" after this node.
    virtual bool isTerminatedBySemiColumn() const { return true; }

    // How many nodes deep the tree under this node goes (1 for a leaf), counting only the
    // levels that evaluating, describing and freeing the tree recurse through. The parser
    // bounds it so that those cannot run out of stack.
    unsigned depth() const { return depth_; }

    // Tells every node of the tree that names a variable where that variable lives in the
    // frames of the action holding the tree (PVPlumeFrame.h). Done once, as the action is made.
    void resolveSlots(const PVPlumeFrameLayout& layout);

protected:
    // Each constructor notes its child nodes: they set the depth and are what resolveSlots visits.
    // A child that the node walks through in a loop rather than by recursion (the next link of
    // a chain of operators) passes sameLevel and adds no depth.
    void noteChild(KSObject* child, bool sameLevel = false);
    void noteChildren(const KSArray* children);
    virtual void resolveOwnSlots(const PVPlumeFrameLayout&) {}

private:
    unsigned depth_ = 1;
    std::vector<PVPlumeNode*> children_;  // owned by the subclass's fields
};

// The value as a number, or none.
inline const KSNumber* PVPlumeAsNumber(const KSObject* value) { return ks_cast<const KSNumber>(value); }

// A value as an arithmetic operand, by the rules of numberWithContextScriptedObjectInterpreter.
inline float PVPlumeOperand(KSObject* value, KSRef<KSObject>& other) {
    if (!value) return 0;
    if (const KSNumber* n = PVPlumeAsNumber(value)) return n->floatValue();
    other = KSRetain(value);
    return 0;
}

// Variable storage. Contexts and variable tables are small and the parser gives every use of
// a name the same string object, so these first look for the very key object among the
// entries and only then fall back to hashing; the results are those of objectForKey and
// setObjectForKey.
struct PVPlumeDictionaryEntries : KSDictionary {
    // A pointer to a protected member named through a subclass is a pointer to the base's
    // member, usable on any dictionary.
    static constexpr std::vector<Entry> KSDictionary::*member = &PVPlumeDictionaryEntries::entries_;
    // Beyond this many entries hashing beats scanning.
    static constexpr size_t kScanLimit = 12;
};
inline KSObject* PVPlumeGet(const KSDictionary* dictionary, const KSString* key) {
    const auto& entries = dictionary->*PVPlumeDictionaryEntries::member;
    const KSDictionary::Entry* e = entries.data();
    const KSDictionary::Entry* end = e + entries.size();
    if (e == end) return nullptr;
    if (end <= e + PVPlumeDictionaryEntries::kScanLimit) {
        for (; e != end; ++e)
            if (e->key.get() == key) return e->value.get();
    }
    return dictionary->objectForKey(key);
}
void PVPlumeSet(KSMutableDictionary* dictionary, KSRef<KSObject> value, const KSString* key);

// A floating-point number object of the value. Small whole numbers (counters, indexes) come
// from a shared table: scripts compare numbers by value, never by identity, so sharing them
// cannot be seen and saves an allocation per operation.
KSRef<KSObject> PVPlumeFloatNumber(float value);

// The context key of an action's result; one shared string so lookups hit the fast path.
KSString* PVPlumeReturnKey();

// Truth of a value: a number is true when it is not zero, any other object is true, none is false.
bool PVPlumeTruth(const KSObject* value);

// "%@" of none in descriptions and traces.
KSRef<KSString> PVPlumeDescribe(const KSObject* value);
