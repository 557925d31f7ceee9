/*
 * Builds an action's frame layout when the action is made and runs its declarations and statements
 * against a context that already holds the argument values. The constructor gives a slot to each
 * argument, each declared local and the return key, then has every declaration and statement node
 * resolve its variables against that layout. run clears the interpreter's return flag, evaluates
 * declarations and then statements, and turns a leftover break or continue into a parse error. It
 * then reads the return value from the frame or from the context. Optional tracing prints the
 * action's entry and exit around the run.
 */
#include "PVF/Plume/PVPlumeAction.h"

#include "foundation/KSException.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"
#include "PVF/Plume/PVStatement.h"

KS_DEFINE_CLASS(PVPlumeAction)
KS_DEFINE_CLASS(PVMethod)
KS_DEFINE_CLASS(PVProcedure)

PVPlumeAction::PVPlumeAction(KSRef<KSString> name, KSRef<KSArray> arguments, KSRef<KSArray> declarations,
                             KSRef<KSArray> statements)
    : name_(std::move(name)),
      arguments_(std::move(arguments)),
      declarations_(std::move(declarations)),
      statements_(statements ? std::move(statements) : KSArray::array()) {
    // Arguments take the first slots, in source order, and argumentSlots_ records each one so
    // argumentSlot(i) finds the i-th argument's slot.
    if (arguments_)
        for (const auto& argument : *arguments_)
            argumentSlots_.push_back(layout_.add(static_cast<KSString*>(argument.get())));
    // Only entries that are scoped declarations add a slot; other nodes in the list get no slot
    // but are still resolved below.
    if (declarations_)
        for (const auto& ref : *declarations_)
            if (auto* declaration = ks_cast<PVScopedDeclaration>(ref.get()))
                layout_.add(declaration->variableName());
    returnSlot_ = layout_.add(PVPlumeReturnKey());
    // Resolution runs only after every slot, including return, has been added, so a statement can
    // refer to a local declared anywhere in the declarations.
    for (const KSArray* list : {declarations_.get(), statements_.get()})
        if (list)
            for (const auto& ref : *list)
                if (auto* node = ks_cast<PVPlumeNode>(ref.get())) node->resolveSlots(layout_);
}

KSRef<KSObject> PVPlumeAction::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                           PVPlumeComponentController* object,
                                                                           PVPlumeInterpreter* interpreter) {
    return run(context, object, interpreter).box();
}

PVPlumeValue PVPlumeAction::run(PVPlumeContext* context, PVPlumeComponentController* object,
                                PVPlumeInterpreter* interpreter) {
    if (interpreter->isTracingScriptedMessages())
        beginTraceWithContextScriptedObjectInterpreter(context, object, interpreter);
    // Cleared both before the body and after it, so the action starts with no return pending and
    // leaves none behind for its caller.
    interpreter->setHasReturned(false);
    PVStatement::evaluateArrayOfStatementsWithContextScriptedObjectInterpreter(declarations_.get(), context, object,
                                                                              interpreter);
    PVStatement::evaluateArrayOfStatementsWithContextScriptedObjectInterpreter(statements_.get(), context, object,
                                                                              interpreter);
    // A break or continue flag still set after the body was not consumed by any loop. The flag is
    // cleared before raising, so the interpreter is not left holding it.
    if (interpreter->hasBroken()) {
        interpreter->setHasBroken(false);
        interpreter->pushError(PVPlumeMsg::BreakOutsideLoop);
        KSException::raise(KSParseErrorException, PVPlumeMsg::BreakOutsideLoop);
    }
    if (interpreter->hasContinued()) {
        interpreter->setHasContinued(false);
        interpreter->pushError(PVPlumeMsg::ContinueOutsideLoop);
        KSException::raise(KSParseErrorException, PVPlumeMsg::ContinueOutsideLoop);
    }
    interpreter->setHasReturned(false);
    if (interpreter->isTracingScriptedMessages())
        endTraceWithContextScriptedObjectInterpreter(context, object, interpreter);
    // The return slot is read directly when the context's frame was laid out by this action. Any
    // other frame is searched by name, and a context without a frame falls back to a context
    // lookup. A slot's value is moved out rather than copied.
    if (PVPlumeFrame* frame = PVPlumeFrame::of(context); frame && frame->layout() == &layout_)
        return std::move(frame->slotAt(returnSlot_));
    if (PVPlumeFrame* frame = PVPlumeFrame::of(context))
        if (PVPlumeValue* slot = frame->slotNamed(PVPlumeReturnKey())) return std::move(*slot);
    return KSRef<KSObject>::retain(PVPlumeGet(context, PVPlumeReturnKey()));
}

void PVPlumeAction::traceArgumentsAndIvars(PVPlumeContext* context, PVPlumeComponentController* object) const {
    if (arguments_ && arguments_->count()) {
        PVPrint(2, PVPlumeMsg::TraceArguments);
        for (const auto& argument : *arguments_)
            PVPrint(2, PVPlumeMsg::TracePair, argument,
                    PVPlumeContextValue(context, static_cast<KSString*>(argument.get())));
    }
    // Instance variables print with their declarations, not their current values.
    KSDictionary* ivars = object ? object->instanceVariables() : nullptr;
    if (ivars && ivars->count()) {
        PVPrint(2, PVPlumeMsg::TraceIvars);
        ivars->forEach([](const KSObject* name, const KSObject* declaration) {
            PVPrint(2, PVPlumeMsg::TracePair, name, declaration);
        });
    }
}

void PVPlumeAction::beginTraceWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                   PVPlumeComponentController* object,
                                                                   PVPlumeInterpreter*) {
    PVPrint(2, PVPlumeMsg::TraceEntering, name_);
    traceArgumentsAndIvars(context, object);
}

void PVPlumeAction::endTraceWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                 PVPlumeComponentController* object,
                                                                 PVPlumeInterpreter*) {
    PVPrint(2, PVPlumeMsg::TraceExiting, name_);
    traceArgumentsAndIvars(context, object);
    if (declarations_ && declarations_->count()) {
        PVPrint(2, PVPlumeMsg::TraceLocals);
        for (const auto& ref : *declarations_) {
            KSString* local = static_cast<PVScopedDeclaration*>(ref.get())->variableName();
            PVPrint(2, PVPlumeMsg::TracePair, local, PVPlumeContextValue(context, local));
        }
    }
    PVPrint(2, PVPlumeMsg::TraceReturned);
    PVPrint(2, PVPlumeMsg::TraceValue, PVPlumeContextValue(context, PVPlumeReturnKey()));
}

KSRef<KSString> PVPlumeAction::description() const {
    return KSString::format("%@ %@ { %@ %@ }", name_, arguments_, PVStatement::descriptionForStatements(declarations_.get()),
                            PVStatement::descriptionForStatements(statements_.get()));
}

KSRef<KSString> PVMethod::description() const {
    auto header = KSMutableString::string();
    // Each piece of the name is followed by the next argument. For "at:put:" with arguments i and
    // v, the pieces are "at", "put" and "", giving " at: i put: v"; the empty last piece adds
    // nothing.
    KSRef<KSArray> pieces = name_->componentsSeparatedByString(u":");
    size_t next = 0, count = argumentCount();
    for (const auto& piece : *pieces) {
        if (next < count)
            header->appendFormat(" %@: %@", piece, arguments_->objectAtIndex(next++));
        else
            header->appendString(static_cast<KSString*>(piece.get()));
    }
    // With arguments the header already begins with a space, so only the form without arguments
    // adds one after the dash.
    return KSString::format(count ? "-%@ { %@ }" : "- %@ { %@ }", header,
                            PVStatement::descriptionForStatements(statements_.get()));
}

KSRef<KSString> PVProcedure::description() const {
    return KSString::format("%@ %@ { %@ }", name_, arguments_, PVStatement::descriptionForStatements(statements_.get()));
}
