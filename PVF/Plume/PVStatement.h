#pragma once
// Statements of the script language: the control structures, assignment, return, break,
// continue and declarations. Their description() is the language's pretty-printer, and the
// texts it makes appear in error messages and traces.

#include "PVF/Plume/PVPlumeFrame.h"
#include "PVF/Plume/PVPlumeNode.h"

class PVExpression;
class PVNumericalOperation;

class PVStatement : public PVPlumeNode {
    KS_DECLARE_CLASS(PVStatement, PVPlumeNode)
public:
    // A statement's value is none; as a condition it runs and counts as false.
    KSRef<KSObject> evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                 PVPlumeComponentController* object,
                                                                 PVPlumeInterpreter* interpreter) override;

    // " %@;" per statement; the empty string for none.
    static KSRef<KSString> descriptionForStatements(const KSArray* statements);
    // Runs a statement list, honouring the interpreter's control-flow flags; an error in a
    // statement pushes "Erroneous statement: '%@'" and raises again.
    static void evaluateArrayOfStatementsWithContextScriptedObjectInterpreter(const KSArray* statements,
                                                                             PVPlumeContext* context,
                                                                             PVPlumeComponentController* object,
                                                                             PVPlumeInterpreter* interpreter);
};

// if (condition) {...} else if (...) {...} else {...}
class PVAlternative : public PVStatement {
    KS_DECLARE_CLASS(PVAlternative, PVStatement)
public:
    PVAlternative(KSRef<PVPlumeNode> condition, KSRef<KSArray> ifs, KSRef<KSArray> elseIfConditions,
                  KSRef<KSArray> elseIfStatements, KSRef<KSArray> elses);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    bool isTerminatedBySemiColumn() const override { return false; }
    KSRef<KSString> description() const override;

    PVPlumeNode* condition() const { return condition_.get(); }
    KSArray* ifs() const { return ifs_.get(); }
    KSArray* elses() const { return elses_.get(); }
    KSArray* elseIfConditions() const { return elseIfConditions_.get(); }
    KSArray* elseIfStatements() const { return elseIfStatements_.get(); }

private:
    KSRef<PVPlumeNode> condition_;
    KSRef<KSArray> ifs_;
    KSRef<KSArray> elses_;
    KSRef<KSArray> elseIfConditions_;
    KSRef<KSArray> elseIfStatements_;
    bool negate_ = false;
};

// name = expression
class PVAssignment : public PVStatement {
    KS_DECLARE_CLASS(PVAssignment, PVStatement)
public:
    PVAssignment(KSRef<KSString> variableName, KSRef<PVPlumeNode> expression);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    // Runs the assignment; its truth is that of the value assigned.
    bool lvalueWithContextScriptedObjectInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                    PVPlumeInterpreter*) override;
    void traceValueWithInterpreter(const KSObject* value, PVPlumeInterpreter* interpreter) const;
    KSRef<KSString> description() const override;

    KSString* variableName() const { return variableName_.get(); }
    PVPlumeNode* expression() const { return expression_.get(); }

private:
    // Runs the assignment; answers the truth of the value assigned.
    bool assign(PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*);
    // The ways other than an arithmetic value going into a slot of the running action.
    [[gnu::noinline]] void storeNumber(float value, PVPlumeContext*, PVPlumeComponentController*,
                                       PVPlumeInterpreter*);
    [[gnu::noinline]] bool assignValue(PVPlumeContext*, PVPlumeComponentController*, PVPlumeInterpreter*);
    void resolveOwnSlots(const PVPlumeFrameLayout& layout) override { slot_.resolve(layout, variableName_.get()); }

    KSRef<KSString> variableName_;
    KSRef<PVPlumeNode> expression_;
    PVPlumeSlotRef slot_;
    // The expression when it is arithmetic: its result is stored without a number object in
    // between.
    PVNumericalOperation* arithmetic_;
};

class PVBreak : public PVStatement {
    KS_DECLARE_CLASS(PVBreak, PVStatement)
public:
    static PVBreak* breakInstance();
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;
};

class PVContinue : public PVStatement {
    KS_DECLARE_CLASS(PVContinue, PVStatement)
public:
    static PVContinue* continueInstance();
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;
};

// for (initial; condition; final) {...}
class PVForLoop : public PVStatement {
    KS_DECLARE_CLASS(PVForLoop, PVStatement)
public:
    PVForLoop(KSRef<PVPlumeNode> as1, KSRef<PVPlumeNode> condition, KSRef<PVPlumeNode> as2, KSRef<KSArray> fors);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    bool isTerminatedBySemiColumn() const override { return false; }
    KSRef<KSString> description() const override;

private:
    KSRef<PVPlumeNode> as1_;
    KSRef<PVPlumeNode> as2_;
    KSRef<PVPlumeNode> condition_;
    KSRef<KSArray> fors_;
};

// return expression: the value goes into the context under "return".
class PVReturn : public PVStatement {
    KS_DECLARE_CLASS(PVReturn, PVStatement)
public:
    explicit PVReturn(KSRef<PVPlumeNode> expression);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    PVPlumeNode* expression() const { return expression_.get(); }

private:
    void resolveOwnSlots(const PVPlumeFrameLayout& layout) override { slot_.resolve(layout, variableName_.get()); }

    KSRef<KSString> variableName_;
    KSRef<PVPlumeNode> expression_;
    PVPlumeSlotRef slot_;
};

// [persistent|session] id|action name [= expression]
class PVScopedDeclaration : public PVStatement {
    KS_DECLARE_CLASS(PVScopedDeclaration, PVStatement)
public:
    // typeWord "id" or "action"; scopeWord none, "persistent" or "session".
    PVScopedDeclaration(KSRef<KSString> variableName, const KSString* typeWord, const KSString* scopeWord,
                        KSRef<PVPlumeNode> expression);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    KSRef<KSString> description() const override;

    KSString* variableName() const { return variableName_.get(); }
    int scopeIndex() const { return scopeIndex_; }
    int typeIndex() const { return typeIndex_; }
    PVPlumeNode* expression() const { return expression_.get(); }
    bool isPersistent() const { return scopeIndex_ == 2; }
    bool isSessionKey() const { return scopeIndex_ == 3; }
    bool isAction() const { return typeIndex_ == 1; }

private:
    void resolveOwnSlots(const PVPlumeFrameLayout& layout) override { slot_.resolve(layout, variableName_.get()); }

    KSRef<KSString> variableName_;
    int scopeIndex_ = 0;
    int typeIndex_ = 0;
    KSRef<PVPlumeNode> expression_;
    PVPlumeSlotRef slot_;
};

// while (condition) {...}
class PVWhileLoop : public PVStatement {
    KS_DECLARE_CLASS(PVWhileLoop, PVStatement)
public:
    PVWhileLoop(KSRef<PVPlumeNode> condition, KSRef<KSArray> whiles);
    void evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                            PVPlumeInterpreter*) override;
    bool isTerminatedBySemiColumn() const override { return false; }
    KSRef<KSString> description() const override;

private:
    KSRef<PVPlumeNode> condition_;
    KSRef<KSArray> whiles_;
    bool negate_ = false;
};
