#pragma once
// An action of a script: a method («- name: a with: b { ... }») or a procedure
// («name(a, b) { ... }»). Both run the same way; they differ in how they print.

#include "PVF/Plume/PVPlumeFrame.h"
#include "PVF/Plume/PVPlumeNode.h"

class PVPlumeAction : public KSObject {
    KS_DECLARE_CLASS(PVPlumeAction, KSObject)
public:
    // arguments may be none (a procedure without parentheses); declarations none when the
    // action declares no local variable.
    PVPlumeAction(KSRef<KSString> name, KSRef<KSArray> arguments, KSRef<KSArray> declarations,
                  KSRef<KSArray> statements);

    KSString* name() const { return name_.get(); }
    KSArray* arguments() const { return arguments_.get(); }
    size_t argumentCount() const { return arguments_ ? arguments_->count() : 0; }
    KSArray* declarations() const { return declarations_.get(); }
    KSArray* statements() const { return statements_.get(); }

    // The slots of the action's frames: its arguments, its local variables and "return".
    const PVPlumeFrameLayout& layout() const { return layout_; }
    // The slot that receives the index-th argument.
    uint32_t argumentSlot(size_t index) const { return argumentSlots_[index]; }

    // The context already holds the argument values; the result is its "return" entry.
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                 PVPlumeComponentController* object,
                                                                 PVPlumeInterpreter* interpreter);
    // The same, with a number result left unboxed.
    PVPlumeValue run(PVPlumeContext* context, PVPlumeComponentController* object, PVPlumeInterpreter* interpreter);
    void beginTraceWithContextScriptedObjectInterpreter(PVPlumeContext* context, PVPlumeComponentController* object,
                                                        PVPlumeInterpreter* interpreter);
    void endTraceWithContextScriptedObjectInterpreter(PVPlumeContext* context, PVPlumeComponentController* object,
                                                      PVPlumeInterpreter* interpreter);

    KSRef<KSString> description() const override;

protected:
    KSRef<KSString> name_;
    KSRef<KSArray> arguments_;
    KSRef<KSArray> declarations_;
    KSRef<KSArray> statements_;
    PVPlumeFrameLayout layout_;
    std::vector<uint32_t> argumentSlots_;
    uint32_t returnSlot_;

private:
    void traceArgumentsAndIvars(PVPlumeContext* context, PVPlumeComponentController* object) const;
};

class PVMethod : public PVPlumeAction {
    KS_DECLARE_CLASS(PVMethod, PVPlumeAction)
public:
    using PVPlumeAction::PVPlumeAction;
    KSRef<KSString> description() const override;
};

class PVProcedure : public PVPlumeAction {
    KS_DECLARE_CLASS(PVProcedure, PVPlumeAction)
public:
    using PVPlumeAction::PVPlumeAction;
    KSRef<KSString> description() const override;
};
