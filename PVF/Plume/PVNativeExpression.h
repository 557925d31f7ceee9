#pragma once
// «[receiver selector: argument ...]»: a message from a script to another object. A message
// naming an action of another scripted controller runs that action; any other goes through
// the object model (PVSendMessage), with the arguments converted to the parameter types the
// target method declares and the typed result converted back into an object.

#include <span>

#include "PVF/Plume/PVExpression.h"

class PVNativeExpression : public PVExpression {
    KS_DECLARE_CLASS(PVNativeExpression, PVExpression)
public:
    // arguments: the receiver expression first, then the arguments in source order.
    PVNativeExpression(KSRef<KSString> selector, KSRef<KSArray> arguments);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    void traceWithArgumentValues(std::span<KSObject* const> values) const;
    KSRef<KSString> description() const override;

    KSString* selector() const { return selector_.get(); }
    KSArray* arguments() const { return arguments_.get(); }

private:
    KSRef<KSString> selector_;
    KSRef<KSArray> arguments_;
    // The selector of a well-formed name, registered when the node is made (the name of a
    // message a script sends stays registered for the life of the process either way); none
    // for a name PVStringToSel refuses, which then raises at every evaluation.
    KSSelector sel_ = nullptr;
};

// The selector named by a script: raises "Incorrect Native selector '%@'" for an empty name
// or one longer than 256 characters; none when no method anywhere bears the name.
KSSelector PVStringToSel(const KSString* name);

// Sends the message to slots[0] with slots[1...] as arguments (at most 20 slots in all) and
// answers the result as an object; none for a none receiver or a void method.
//   - When the signature the receiver gives counts exactly the slots, each argument is
//     converted to its parameter's type: a number by the parameter code (boolean, short,
//     integer, long, float, double ..., raising "Cannot invoke method with argument type:
//     '%c'" for codes a number cannot fill), a string to a float, an integer or a selector,
//     anything else passed as the object itself. The typed result becomes a number, an
//     object, a class or none; a char other than 0/1 and an unsigned char raise, any other
//     unsupported result code logs a warning and gives none.
//   - Otherwise (a variable-argument method) the objects are sent as they are; the method
//     must answer an object or nothing.
KSRef<KSObject> PVSendMessage(KSSelector sel, std::span<KSObject* const> slots);
