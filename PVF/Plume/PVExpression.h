#pragma once
// Expressions of the script language: values, variable references, calls of the script's
// own actions, operations and conditions.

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

class PVOperation : public PVExpression {
    KS_DECLARE_CLASS(PVOperation, PVExpression)
public:
    PVOperation(KSRef<KSString> op, KSRef<PVPlumeNode> op1, KSRef<PVPlumeNode> op2);
    // The first operand given as a name: a signed run of decimal digits is a literal number,
    // anything else a variable reference.
    PVOperation(KSRef<KSString> op, const KSString* op1String, KSRef<PVPlumeNode> op2);

    KSString* operatorString() const { return operator_.get(); }
    PVPlumeNode* op1() const { return op1_.get(); }
    PVPlumeNode* op2() const { return op2_.get(); }

protected:
    // The operator as a small code, worked out once at construction.
    enum class Op : uint8_t { Add, Sub, Mul, Div, Mod, Xor, Gt, Ge, Lt, Le, Eq, Ne, Other };
    KSRef<KSString> operator_;
    KSRef<PVPlumeNode> op1_;
    KSRef<PVPlumeNode> op2_;
    Op code_ = Op::Other;

private:
    void setUp();
};

// == and != : numbers by their integer parts, anything else by identity.
class PVLogicalOperation : public PVOperation {
    KS_DECLARE_CLASS(PVLogicalOperation, PVOperation)
public:
    using PVOperation::PVOperation;
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;
};

// + - * / % ^ > >= < <= in single precision.
class PVNumericalOperation : public PVOperation {
    KS_DECLARE_CLASS(PVNumericalOperation, PVOperation)
public:
    using PVOperation::PVOperation;
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;
};

// A literal: number, string, array, dictionary or data (or none for NO).
class PVPropertyListExpression : public PVExpression {
    KS_DECLARE_CLASS(PVPropertyListExpression, PVExpression)
public:
    explicit PVPropertyListExpression(KSRef<KSObject> plist) : plist_(std::move(plist)) {}
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    KSObject* plist() const { return plist_.get(); }

private:
    KSRef<KSObject> plist_;
};

class PVVariableRef : public PVExpression {
    KS_DECLARE_CLASS(PVVariableRef, PVExpression)
public:
    explicit PVVariableRef(KSRef<KSString> variableName);
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    KSString* variableName() const { return variableName_.get(); }

private:
    enum class Kind : uint8_t { Self, App, Other };
    KSRef<KSString> variableName_;
    Kind kind_ = Kind::Other;
};

// Where "PVApp" leads in scripts: the lookup installed here, or else the shared instance
// of the class PVApplication when that class is registered; none without either.
void PVPlumeSetApplicationLookup(KSObject* (*lookup)());
KSRef<KSObject> PVPlumeApplicationObject();
