/*
 * Runs the statement nodes of a script: statement lists, if/else-if/else, assignments, break,
 * continue, for and while loops, return and scoped declarations. Control flow passes through flags
 * on the interpreter: break, continue and return set them, statement lists stop once the
 * interpreter reports a return or an interruption, and loops clear the break and continue flags
 * they consume. Writes go to the first place that fits: a direct slot (numeric assignments only),
 * an instance variable of the object, a slot of the current frame, or else the context dictionary.
 * A failing statement pushes an error naming itself and raises again, so nested lists build a
 * trail from the innermost statement outward.
 */
#include "PVF/Plume/PVStatement.h"

#include "foundation/KSException.h"
#include "PVF/Plume/PVExpression.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"

KS_DEFINE_CLASS(PVStatement)
KS_DEFINE_CLASS(PVAlternative)
KS_DEFINE_CLASS(PVAssignment)
KS_DEFINE_CLASS(PVBreak)
KS_DEFINE_CLASS(PVContinue)
KS_DEFINE_CLASS(PVForLoop)
KS_DEFINE_CLASS(PVReturn)
KS_DEFINE_CLASS(PVScopedDeclaration)
KS_DEFINE_CLASS(PVWhileLoop)

namespace {

// True only when there is an object, it has instance-variable storage, and that storage holds this
// name; writers check this first, so an instance variable wins over a frame slot or context entry
// of the same name.
inline bool isInstanceVariable(PVPlumeComponentController* object, const KSString* name) {
    return object && object->instanceVariables() && PVPlumeGet(object->instanceVariables(), name);
}

// The slot of a variable when the context is a frame that has one for it.
inline PVPlumeValue* frameSlot(PVPlumeContext* context, const PVPlumeSlotRef& ref, const KSString* name) {
    // Null when the context is not a frame or the frame has no slot for this variable; callers
    // then fall back to the context dictionary.
    PVPlumeFrame* frame = PVPlumeFrame::of(context);
    return frame ? frame->slot(ref, name) : nullptr;
}



inline void runList(const KSArray* statements, PVPlumeContext* context, PVPlumeComponentController* object,
                    PVPlumeInterpreter* interpreter) {
    PVStatement::evaluateArrayOfStatementsWithContextScriptedObjectInterpreter(statements, context, object,
                                                                              interpreter);
}

// A condition is read through its lvalue entry point, so an assignment used as a condition both
// performs the assignment and gives the truth of the stored value.
inline bool test(PVPlumeNode* condition, PVPlumeContext* context, PVPlumeComponentController* object,
                 PVPlumeInterpreter* interpreter) {
    return condition->lvalueWithContextScriptedObjectInterpreter(context, object, interpreter);
}

}  // namespace

// ---- PVStatement ------------------------------------------------------------------------

KSRef<KSObject> PVStatement::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                          PVPlumeComponentController* object,
                                                                          PVPlumeInterpreter* interpreter) {
    // Statements act only through their effects, so their value as an expression is always null.
    evaluateModifyContextScriptedObjectWithInterpreter(context, object, interpreter);
    return nullptr;
}

// Each statement is rendered as a leading space plus its description plus ";", so two assignments
// give " a = 1; b = 2;"; a null list gives an empty string.
KSRef<KSString> PVStatement::descriptionForStatements(const KSArray* statements) {
    auto text = KSMutableString::string();
    if (statements)
        for (const auto& statement : *statements) text->appendFormat(" %@;", statement);
    return text;
}

void PVStatement::evaluateArrayOfStatementsWithContextScriptedObjectInterpreter(const KSArray* statements,
                                                                               PVPlumeContext* context,
                                                                               PVPlumeComponentController* object,
                                                                               PVPlumeInterpreter* interpreter) {
    if (!statements) return;
    for (const auto& ref : *statements) {
        // Checked before every statement, so a return met earlier, even inside a nested list,
        // skips the rest of this list and of every enclosing one.
        if (interpreter->hasReturned()) return;
        auto* statement = static_cast<PVPlumeNode*>(ref.get());
        if (interpreter->isTracingStatements()) PVPrint(2, PVPlumeMsg::TraceStatement, statement);
        try {
            // The step is counted before the statement runs, so even a statement that fails has
            // been counted.
            interpreter->step();
            statement->evaluateModifyContextScriptedObjectWithInterpreter(context, object, interpreter);
        } catch (const PVRequestBudgetExceeded&) {
            // Running out of the request budget passes through untouched: no error is pushed and
            // no enclosing statement wraps it.
            throw;
        } catch (const PVPlumeCallFailure& failure) {
            // The statement is pushed before raising again, and the new failure keeps the old
            // trail; each enclosing list does the same, so a failure three lists deep leaves three
            // statements on the error stack.
            interpreter->pushError(PVPlumeMsg::ErroneousStatement, statement);
            throw PVPlumeCallFailure(KSInvalidArgumentException, PVPlumeMsg::NoReceiver, failure.trail());
        } catch (...) {
            interpreter->pushError(PVPlumeMsg::ErroneousStatement, statement);
            // Any other exception is replaced by an invalid-argument exception after the statement
            // is pushed; the original exception is not carried on.
            KSException::raise(KSInvalidArgumentException, PVPlumeMsg::NoReceiver);
        }
        // Checked after the statement, so a statement that interrupts the interpreter ends this
        // list at once.
        if (interpreter->isInterrupted()) return;
    }
}

// ---- PVAlternative ----------------------------------------------------------------------

PVAlternative::PVAlternative(KSRef<PVPlumeNode> condition, KSRef<KSArray> ifs, KSRef<KSArray> elseIfConditions,
                             KSRef<KSArray> elseIfStatements, KSRef<KSArray> elses)
    : condition_(std::move(condition)),
      ifs_(std::move(ifs)),
      elses_(std::move(elses)),
      elseIfConditions_(std::move(elseIfConditions)),
      elseIfStatements_(std::move(elseIfStatements)) {
    noteChild(condition_.get());
    noteChildren(ifs_.get());
    noteChildren(elses_.get());
    noteChildren(elseIfConditions_.get());
    noteChildren(elseIfStatements_.get());
}

void PVAlternative::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                       PVPlumeComponentController* object,
                                                                       PVPlumeInterpreter* interpreter) {
    // negate_ flips only the main condition: with negate_ set, a false condition runs the
    // if-branch, while else-if conditions are always taken as they are.
    if (test(condition_.get(), context, object, interpreter) != negate_) {
        runList(ifs_.get(), context, object, interpreter);
        return;
    }
    if (elseIfConditions_) {
        size_t n = elseIfConditions_->count();
        for (size_t i = 0; i < n; ++i) {
            // Else-if conditions are tried in order and the first true one wins; elseIfStatements_
            // is read at the same index, so both arrays must have the same count.
            auto* condition = static_cast<PVPlumeNode*>(elseIfConditions_->objectAtIndex(i));
            if (test(condition, context, object, interpreter)) {
                runList(static_cast<KSArray*>(elseIfStatements_->objectAtIndex(i)), context, object, interpreter);
                return;
            }
        }
    }
    // Reached only when neither the main condition nor any else-if condition held.
    if (elses_) runList(elses_.get(), context, object, interpreter);
}

KSRef<KSString> PVAlternative::description() const {
    auto ifPart = KSString::format("if (%@) {%@ }", condition_, descriptionForStatements(ifs_.get()));
    auto elseIfPart = KSMutableString::string();
    if (elseIfConditions_) {
        size_t n = elseIfConditions_->count();
        for (size_t i = 0; i < n; ++i)
            elseIfPart->appendFormat(
                "else if (%@) {%@ }", elseIfConditions_->objectAtIndex(i),
                descriptionForStatements(static_cast<KSArray*>(elseIfStatements_->objectAtIndex(i))));
    }
    auto elsePart = elses_ ? KSString::format("else {%@ }", descriptionForStatements(elses_.get())) : KSStr("");
    // For "if (x) { a = 1; }" with no else parts this yields the if part followed by two spaces.
    return KSString::format("%@ %@ %@", ifPart, elseIfPart, elsePart);
}

// ---- PVAssignment -----------------------------------------------------------------------

PVAssignment::PVAssignment(KSRef<KSString> variableName, KSRef<PVPlumeNode> expression)
    : variableName_(std::move(variableName)),
      expression_(std::move(expression)),
      arithmetic_(ks_cast<PVNumericalOperation>(expression_.get())) {
    noteChild(expression_.get());
}

bool PVAssignment::assign(PVPlumeContext* context, PVPlumeComponentController* object,
                          PVPlumeInterpreter* interpreter) {
    // arithmetic_ is non-null only when the expression is a numerical operation; that case is
    // computed as a float without building a boxed value.
    if (arithmetic_) {
        float value = arithmetic_->compute(context, object, interpreter);
        PVPlumeValue* slot = PVPlumeDirectSlot(context, interpreter, slot_);
        // The direct slot is written here only when assignments are not traced; with tracing on,
        // storeNumber does the same write and then prints it.
        if (slot && !interpreter->isTracingAssignments())
            slot->setNumber(value);
        else
            storeNumber(value, context, object, interpreter);
        // The truth of a numeric assignment is a non-zero result, so "x = 3 - 3" used as a
        // condition is false.
        return value != 0;
    }
    return assignValue(context, object, interpreter);
}

void PVAssignment::storeNumber(float value, PVPlumeContext* context, PVPlumeComponentController* object,
                               PVPlumeInterpreter* interpreter) {
    // Writes go to the first of direct slot, instance variable, frame slot and context dictionary
    // that applies; the value is boxed only for the dictionary cases.
    if (PVPlumeValue* slot = PVPlumeDirectSlot(context, interpreter, slot_))
        slot->setNumber(value);
    else if (isInstanceVariable(object, variableName_.get()))
        PVPlumeSet(object->instanceVariableValues(), PVPlumeFloatNumber(value), variableName_.get());
    else if (PVPlumeValue* slot = frameSlot(context, slot_, variableName_.get()))
        slot->setNumber(value);
    else
        PVPlumeSet(context, PVPlumeFloatNumber(value), variableName_.get());
    if (interpreter->isTracingAssignments()) traceValueWithInterpreter(PVPlumeFloatNumber(value).get(), interpreter);
}

bool PVAssignment::assignValue(PVPlumeContext* context, PVPlumeComponentController* object,
                               PVPlumeInterpreter* interpreter) {
    // Unlike storeNumber there is no direct-slot step; the value is boxed for dictionaries but
    // stored unboxed in a frame slot.
    PVPlumeValue value = expression_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    if (isInstanceVariable(object, variableName_.get()))
        PVPlumeSet(object->instanceVariableValues(), value.box(), variableName_.get());
    else if (PVPlumeValue* slot = frameSlot(context, slot_, variableName_.get()))
        *slot = value;
    else
        PVPlumeSet(context, value.box(), variableName_.get());
    if (interpreter->isTracingAssignments()) traceValueWithInterpreter(value.box().get(), interpreter);
    // The stored value's own truth becomes the result when the assignment is used as a condition.
    return value.truth();
}

void PVAssignment::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                      PVPlumeComponentController* object,
                                                                      PVPlumeInterpreter* interpreter) {
    assign(context, object, interpreter);
}

bool PVAssignment::lvalueWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                              PVPlumeComponentController* object,
                                                              PVPlumeInterpreter* interpreter) {
    // This lets "while (x = next())" assign and test in one step.
    return assign(context, object, interpreter);
}

void PVAssignment::traceValueWithInterpreter(const KSObject* value, PVPlumeInterpreter*) const {
    // A null value is traced with its own message, since there is nothing to print after the name.
    if (value)
        PVPrint(2, PVPlumeMsg::TraceAssignment, variableName_, value);
    else
        PVPrint(2, PVPlumeMsg::TraceAssignmentNil, variableName_);
}

KSRef<KSString> PVAssignment::description() const {
    return KSString::format("%@ = %@", variableName_, expression_);
}

// ---- PVBreak, PVContinue ----------------------------------------------------------------

PVBreak* PVBreak::breakInstance() {
    // One break node is shared by every break statement; the extra retain keeps it from ever being
    // released.
    static PVBreak* instance = [] {
        auto* b = new PVBreak();
        b->retain();  // lives for the process
        return b;
    }();
    return instance;
}

void PVBreak::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                 PVPlumeInterpreter* interpreter) {
    // Only sets the flag; the nearest enclosing loop sees it after its body and clears it.
    interpreter->setHasBroken(true);
}

KSRef<KSString> PVBreak::description() const { return KSStr("break"); }

PVContinue* PVContinue::continueInstance() {
    static PVContinue* instance = [] {
        auto* c = new PVContinue();
        c->retain();  // lives for the process
        return c;
    }();
    return instance;
}

void PVContinue::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext*, PVPlumeComponentController*,
                                                                    PVPlumeInterpreter* interpreter) {
    interpreter->setHasContinued(true);
}

KSRef<KSString> PVContinue::description() const { return KSStr("continue"); }

// ---- PVForLoop --------------------------------------------------------------------------

PVForLoop::PVForLoop(KSRef<PVPlumeNode> as1, KSRef<PVPlumeNode> condition, KSRef<PVPlumeNode> as2,
                     KSRef<KSArray> fors)
    : as1_(std::move(as1)), as2_(std::move(as2)), condition_(std::move(condition)), fors_(std::move(fors)) {
    noteChild(as1_.get());
    noteChild(as2_.get());
    noteChild(condition_.get());
    noteChildren(fors_.get());
}

void PVForLoop::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                   PVPlumeComponentController* object,
                                                                   PVPlumeInterpreter* interpreter) {
    // The initializer runs once, and the condition is tested before the first pass, so the body
    // may run zero times.
    as1_->evaluateModifyContextScriptedObjectWithInterpreter(context, object, interpreter);
    if (!test(condition_.get(), context, object, interpreter)) return;
    for (;;) {
        interpreter->step();
        runList(fors_.get(), context, object, interpreter);
        // The return flag is left set, so every enclosing list and loop stops as well.
        if (interpreter->hasReturned()) return;
        if (interpreter->hasBroken()) {
            // Cleared here so that the break ends only this loop and not the enclosing ones.
            interpreter->setHasBroken(false);
            return;
        }
        if (interpreter->hasContinued()) interpreter->setHasContinued(false);
        // The step expression runs after every pass, including one ended by continue, before the
        // condition is tested again.
        as2_->evaluateModifyContextScriptedObjectWithInterpreter(context, object, interpreter);
        if (!test(condition_.get(), context, object, interpreter)) return;
    }
}

KSRef<KSString> PVForLoop::description() const {
    return KSString::format("for (%@;%@;%@ ) {%@ }", as1_, condition_, as2_, descriptionForStatements(fors_.get()));
}

// ---- PVReturn ---------------------------------------------------------------------------

PVReturn::PVReturn(KSRef<PVPlumeNode> expression)
    : variableName_(KSRetain(PVPlumeReturnKey())), expression_(std::move(expression)) {
    // The returned value is stored under the return key, in the frame slot when there is one and
    // otherwise in the context.
    noteChild(expression_.get());
}

void PVReturn::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                  PVPlumeComponentController* object,
                                                                  PVPlumeInterpreter* interpreter) {
    PVPlumeValue value = expression_->valueWithContextScriptedObjectInterpreter(context, object, interpreter);
    // A none value leaves any earlier stored return value as it was, though the return flag is
    // still set.
    if (!value.isNone()) {
        if (PVPlumeValue* slot = frameSlot(context, slot_, variableName_.get()))
            *slot = std::move(value);
        else
            PVPlumeSet(context, value.box(), variableName_.get());
    }
    interpreter->setHasReturned(true);
}

KSRef<KSString> PVReturn::description() const { return KSString::format("return %@", expression_); }

// ---- PVScopedDeclaration ----------------------------------------------------------------

PVScopedDeclaration::PVScopedDeclaration(KSRef<KSString> variableName, const KSString* typeWord,
                                         const KSString* scopeWord, KSRef<PVPlumeNode> expression)
    : variableName_(std::move(variableName)), expression_(std::move(expression)) {
    // Type words map to indices: missing or "id" gives 0, "action" gives 1, anything else -1;
    // scopes give 0 when missing, 2 for persistent, 3 for session, -1 otherwise; description reads
    // these indices back.
    if (!typeWord || typeWord->isEqualTo(u"id"))
        typeIndex_ = 0;
    else if (typeWord->isEqualTo(u"action"))
        typeIndex_ = 1;
    else
        typeIndex_ = -1;
    if (!scopeWord)
        scopeIndex_ = 0;
    else if (scopeWord->isEqualTo(u"persistent"))
        scopeIndex_ = 2;
    else if (scopeWord->isEqualTo(u"session"))
        scopeIndex_ = 3;
    else
        scopeIndex_ = -1;
    noteChild(expression_.get());
}

void PVScopedDeclaration::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                             PVPlumeComponentController* object,
                                                                             PVPlumeInterpreter* interpreter) {
    KSRef<KSObject> value;
    // Without an initializer the variable is set to null.
    if (expression_) value = expression_->evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
    if (isInstanceVariable(object, variableName_.get()))
        object->takeValueForKey(value.get(), variableName_.get());
    else if (PVPlumeValue* slot = frameSlot(context, slot_, variableName_.get()))
        slot->setObject(std::move(value));
    else
        PVPlumeSet(context, value, variableName_.get());
}

KSRef<KSString> PVScopedDeclaration::description() const {
    const char* type = typeIndex_ == 0 ? "id" : typeIndex_ == 1 ? "action " : "?";
    if (scopeIndex_ == 0) {
        if (expression_) return KSString::format("%s %@ = %@", type, variableName_, expression_);
        return KSString::format("%s %@", type, variableName_);
    }
    const char* scope = scopeIndex_ == 2 ? "persistent " : scopeIndex_ == 3 ? "session " : "?";
    if (expression_) return KSString::format("%s %s %@ = %@", scope, type, variableName_, expression_);
    return KSString::format("%s %s %@", scope, type, variableName_);
}

// ---- PVWhileLoop ------------------------------------------------------------------------

PVWhileLoop::PVWhileLoop(KSRef<PVPlumeNode> condition, KSRef<KSArray> whiles)
    : condition_(std::move(condition)), whiles_(std::move(whiles)) {
    noteChild(condition_.get());
    noteChildren(whiles_.get());
}

void PVWhileLoop::evaluateModifyContextScriptedObjectWithInterpreter(PVPlumeContext* context,
                                                                     PVPlumeComponentController* object,
                                                                     PVPlumeInterpreter* interpreter) {
    // The loop runs while the condition differs from negate_, so with negate_ unset it runs while
    // the condition is true; testing before the body allows zero passes.
    if (test(condition_.get(), context, object, interpreter) == negate_) return;
    for (;;) {
        interpreter->step();
        runList(whiles_.get(), context, object, interpreter);
        if (interpreter->hasReturned()) return;
        if (interpreter->hasBroken()) {
            interpreter->setHasBroken(false);
            return;
        }
        // The continue flag is cleared so that the next pass runs normally before the condition is
        // retested.
        if (interpreter->hasContinued()) interpreter->setHasContinued(false);
        if (test(condition_.get(), context, object, interpreter) == negate_) return;
    }
}

KSRef<KSString> PVWhileLoop::description() const {
    return KSString::format("while (%@) {%@ }", condition_, descriptionForStatements(whiles_.get()));
}
