#pragma once
// «[receiver selector: argument ...]»: a message from a script to another object. A message
// naming an action of another scripted controller runs that action; any other goes through
// the object model.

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
};

// The selector named by a script: raises "Incorrect Native selector '%@'" for an empty name
// or one longer than 256 characters; none when no method anywhere bears the name.
KSSelector PVStringToSel(const KSString* name);
