#pragma once
// The shared root of the script tree. Statements and expressions are two families, but a
// statement list may hold a message expression and a condition may hold an assignment, so
// both answer the same three evaluation entry points; each family overrides the ones that
// are natural to it and inherits sensible forwards for the others.
//
// Nodes are built by the parser and never change afterwards; all run-time state lives in
// the context dictionary, the scripted object and the interpreter.

#include "foundation/KSArray.h"
#include "foundation/KSClass.h"
#include "foundation/KSDictionary.h"
#include "foundation/KSString.h"

class PVPlumeComponentController;
class PVPlumeInterpreter;

// The context of a running action: arguments, local variables and the result under "return".
using PVPlumeContext = KSMutableDictionary;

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
    // The node's truth, as a condition sees it.
    virtual bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                            PVPlumeComponentController* object,
                                                            PVPlumeInterpreter* interpreter);
    // Whether a single-statement body needs a ";" after this node.
    virtual bool isTerminatedBySemiColumn() const { return true; }

    // How many nodes deep the tree under this node goes (1 for a leaf). The parser bounds it
    // so that evaluating, describing and freeing a tree cannot run out of stack.
    unsigned depth() const { return depth_; }

protected:
    void noteChild(const KSObject* child);
    void noteChildren(const KSArray* children);

private:
    unsigned depth_ = 1;
};

#include "foundation/KSNumber.h"

// The value as a number, or none. Numbers are one class, so the common case is a pointer test.
inline const KSNumber* PVPlumeAsNumber(const KSObject* value) {
    if (!value) return nullptr;
    if (value->ksClass() == KSNumber::staticClass()) return static_cast<const KSNumber*>(value);
    return dynamic_cast<const KSNumber*>(value);
}

// Variable storage. Contexts and variable tables are small and the parser gives every use of
// a name the same string object, so these first look for the very key object among the
// entries and only then fall back to hashing; the results are those of objectForKey and
// setObjectForKey.
KSObject* PVPlumeGet(const KSDictionary* dictionary, const KSString* key);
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
