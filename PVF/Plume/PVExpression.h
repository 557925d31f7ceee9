#pragma once
// Expressions of the script language: values, variable references, calls of the script's
// own actions, operations and conditions.

#include "PVF/Plume/PVPlumeFrame.h"
#include "PVF/Plume/PVPlumeNode.h"

class PVExpression : public PVPlumeNode {
    KS_DECLARE_CLASS(PVExpression, PVPlumeNode)
public:
    // Executed as a statement, an expression computes its value and drops it.
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
};

// name(arguments): calls an action of the same scripted object.
class PVActionCall : public PVExpression {
    KS_DECLARE_CLASS(PVActionCall, PVExpression)
public:
    PVActionCall(KSRef<KSString> name, KSRef<KSArray> arguments);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                           PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    KSString* name() const { return name_.get(); }
    KSArray* arguments() const { return arguments_.get(); }

private:
    KSRef<KSString> name_;
    KSRef<KSArray> arguments_;
};

// A class named in a script; its value is the class object.
class PVClassRef : public PVExpression {
    KS_DECLARE_CLASS(PVClassRef, PVExpression)
public:
    explicit PVClassRef(KSClass* cls) : class_(cls) {}
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

private:
    KSClass* class_;
};

class PVLogicalCondition : public PVExpression {
    KS_DECLARE_CLASS(PVLogicalCondition, PVExpression)
public:
    void toggleNot() { negate_ = !negate_; }
    bool isNegated() const { return negate_; }

protected:
    bool negate_ = false;
};

// A single conjunct: an expression, or a statement such as an assignment.
class PVAtomicCondition : public PVLogicalCondition {
    KS_DECLARE_CLASS(PVAtomicCondition, PVLogicalCondition)
public:
    PVAtomicCondition(KSRef<PVPlumeNode> condition, bool negate);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                           PVPlumeInterpreter*) override;
    bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                    PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    PVPlumeNode* condition() const { return condition_.get(); }

private:
    KSRef<PVPlumeNode> condition_;
};

// head && tail, head || tail; both sides are always evaluated.
class PVCompoundCondition : public PVLogicalCondition {
    KS_DECLARE_CLASS(PVCompoundCondition, PVLogicalCondition)
public:
    PVCompoundCondition(KSRef<PVPlumeNode> head, KSRef<PVPlumeNode> tail, KSRef<KSString> op);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                    PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

private:
    KSRef<PVPlumeNode> head_;
    KSRef<PVPlumeNode> tail_;
    KSRef<KSString> operator_;
};

class PVNil : public PVExpression {
    KS_DECLARE_CLASS(PVNil, PVExpression)
public:
    static PVNil* nilInstance();
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;
};

// An operation whose first operand is itself an operation is a link of a chain: «a + b + c»
// is ((a + b) + c), and a script's flat sum of thousands of terms is a chain that long. A
// chain is evaluated, described and freed by walking it in a loop, so its length costs no
// stack and does not count as depth.
class PVOperation : public PVExpression {
    KS_DECLARE_CLASS(PVOperation, PVExpression)
public:
    PVOperation(KSRef<KSString> op, KSRef<PVPlumeNode> op1, KSRef<PVPlumeNode> op2);
    // The first operand given as a name: a signed run of decimal digits is a literal number,
    // anything else a variable reference.
    PVOperation(KSRef<KSString> op, const KSString* op1String, KSRef<PVPlumeNode> op2);
    ~PVOperation() override;

    KSString* operatorString() const { return operator_.get(); }
    PVPlumeNode* op1() const { return op1_.get(); }
    PVPlumeNode* op2() const { return op2_.get(); }

    KSRef<KSString> description() const override;

protected:
    // This operation's result from the value of its first operand, computed already: the
    // second operand is computed and the operator applied.
    virtual PVPlumeValue combine(PVPlumeValue first, PVPlumeContext* context, PVPlumeComponentController* object,
                                 PVPlumeInterpreter* interpreter);
    // The value of a chain, from its innermost link outwards.
    PVPlumeValue chainValue(PVPlumeContext* context, PVPlumeComponentController* object,
                            PVPlumeInterpreter* interpreter);
    // The next link of the chain (the first operand as an operation), or none.
    PVOperation* below() const { return below_; }
    // The text of the operation itself, "(%@ %@ %@)" unless a subclass prints it otherwise;
    // first is the description of the first operand.
    virtual KSRef<KSString> describe(const KSString* first) const;

    // The operator as a small code, worked out once at construction.
    enum class Op : uint8_t { Add, Sub, Mul, Div, Mod, Xor, Gt, Ge, Lt, Le, Eq, Ne, Other };
    // Most operands are number literals and plain variables; those are read in place, the
    // others through their node.
    struct Operand {
        enum class Kind : uint8_t { Node, Number, Variable };
        Kind kind = Kind::Node;
        float number = 0;
        PVPlumeNode* node = nullptr;
    };
    // An operand's value by the rules of numberWithContextScriptedObjectInterpreter.
    static float operandNumber(const Operand& operand, PVPlumeContext* context, PVPlumeComponentController* object,
                               PVPlumeInterpreter* interpreter, KSRef<KSObject>& other);
    // A literal, or a variable that holds an unboxed number in a slot of the running action,
    // read as a number; false for anything else. Reading these has no effect, so the caller
    // may then read them again the general way.
    static bool plainNumber(const Operand& operand, PVPlumeContext* context, PVPlumeInterpreter* interpreter,
                            float& out);

    KSRef<KSString> operator_;
    KSRef<PVPlumeNode> op1_;
    KSRef<PVPlumeNode> op2_;
    Op code_ = Op::Other;
    Operand operand1_;
    Operand operand2_;
    bool plainOperands_ = false;

private:
    void setUp();
    PVOperation* below_ = nullptr;
};

// == and != : numbers by their integer parts, anything else by identity.
class PVLogicalOperation : public PVOperation {
    KS_DECLARE_CLASS(PVLogicalOperation, PVOperation)
public:
    using PVOperation::PVOperation;
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;

protected:
    PVPlumeValue combine(PVPlumeValue first, PVPlumeContext*, PVPlumeComponentController*,
                         PVPlumeInterpreter*) override;
};

// + - * / % ^ > >= < <= in single precision; the result is a number, handed on unboxed.
class PVNumericalOperation : public PVOperation {
    KS_DECLARE_CLASS(PVNumericalOperation, PVOperation)
public:
    using PVOperation::PVOperation;
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                           PVPlumeInterpreter*) override;
    float numberWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*,
                                                     KSRef<KSObject>& other) override;
    bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                    PVPlumeInterpreter*) override;

    // The result; every way of asking for the value comes here.
    float compute(PVPlumeContext* context, PVPlumeComponentController* object, PVPlumeInterpreter* interpreter);

protected:
    PVPlumeValue combine(PVPlumeValue first, PVPlumeContext*, PVPlumeComponentController*,
                         PVPlumeInterpreter*) override;
    KSRef<KSString> describe(const KSString* first) const override;

private:
    // An operand that is not a number: a string gives its numeric value; anything else fails
    // with message (the Operand1 or Operand2 text).
    float operand(const KSObject* value, const char* message, PVPlumeInterpreter* interpreter) const;
    // Both operands in single precision, by the rules of numberWithContextScriptedObjectInterpreter.
    [[gnu::noinline]] void operands(PVPlumeContext* context, PVPlumeComponentController* object,
                                    PVPlumeInterpreter* interpreter, float& a, float& b);
    // The second operand in single precision, and the first one's conversion, in the order
    // that decides which of two bad operands is reported.
    void finishOperands(KSRef<KSObject>& other1, float& a, PVPlumeContext* context, PVPlumeComponentController* object,
                        PVPlumeInterpreter* interpreter, float& b);
    float apply(float a, float b, PVPlumeInterpreter* interpreter) const;
    [[noreturn, gnu::noinline, gnu::cold]] void divisionByZero(PVPlumeInterpreter* interpreter) const;
};

// A literal: number, string, array, dictionary or data (or none for NO).
class PVPropertyListExpression : public PVExpression {
    KS_DECLARE_CLASS(PVPropertyListExpression, PVExpression)
public:
    explicit PVPropertyListExpression(KSRef<KSObject> plist);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                           PVPlumeInterpreter*) override;
    float numberWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*,
                                                     KSRef<KSObject>& other) override;
    KSRef<KSString> description() const override;

    KSObject* plist() const { return plist_.get(); }
    bool isNumber() const { return isNumber_; }
    float number() const { return number_; }

private:
    KSRef<KSObject> plist_;
    // A number literal's value as an operand, worked out once.
    bool isNumber_ = false;
    float number_ = 0;
};

class PVVariableRef : public PVExpression {
    KS_DECLARE_CLASS(PVVariableRef, PVExpression)
public:
    explicit PVVariableRef(KSRef<KSString> variableName);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    PVPlumeValue valueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                           PVPlumeInterpreter*) override;
    float numberWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*,
                                                     KSRef<KSObject>& other) final;
    KSRef<KSString> description() const override;

    KSString* variableName() const { return variableName_.get(); }
    // Names a variable of the script or of the context, not "self" or "PVApp".
    bool isPlainVariable() const { return kind_ == Kind::Other; }

    // Where a plain variable's value is: a frame slot (which may hold an unboxed number), or
    // else the object itself (none when unset). Script-level variables of the object come
    // first, then the context's.
    struct Place {
        PVPlumeValue* slot;
        KSObject* value;
    };
    Place locate(PVPlumeContext* context, PVPlumeComponentController* object, PVPlumeInterpreter* interpreter) const {
        if (PVPlumeValue* slot = PVPlumeDirectSlot(context, interpreter, slot_)) return {slot, nullptr};
        return locateByName(context, object);
    }
    Place locateByName(PVPlumeContext* context, PVPlumeComponentController* object) const;
    // The slot of a variable that nothing else can claim (PVPlumeFrame::directSlot), or none.
    PVPlumeValue* directSlot(PVPlumeContext* context, PVPlumeInterpreter* interpreter) const {
        return kind_ == Kind::Other ? PVPlumeDirectSlot(context, interpreter, slot_) : nullptr;
    }

protected:
    void resolveOwnSlots(const PVPlumeFrameLayout& layout) override;

private:
    enum class Kind : uint8_t { Self, App, Other };
    KSRef<KSString> variableName_;
    Kind kind_ = Kind::Other;
    PVPlumeSlotRef slot_;
};

// Where "PVApp" leads in scripts: the shared application, the host's (PVRuntime); none before
// one is made.
KSRef<KSObject> PVPlumeApplicationObject();
