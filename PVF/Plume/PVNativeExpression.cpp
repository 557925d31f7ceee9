/*
 * Evaluates a script message node and delivers it either to a scripted controller's action or
 * through the object model. The receiver expression is evaluated first, then the argument nodes
 * from last to first, into a slot array with the receiver in slot 0. A receiver controller whose
 * script defines an action of that name gets the values as an argument list. Any other receiver
 * goes to PVSendMessage after a respondsToSelector check and a 20-slot limit. PVSendMessage
 * chooses a direct method call, an invocation or a variable-argument perform by comparing the
 * signature's argument count with the slot count, then converts arguments with argumentFor and
 * typed results with resultObject.
 */
#include "PVF/Plume/PVNativeExpression.h"

#include <vector>

#include "foundation/KSArgumentValues.h"
#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSLog.h"
#include "foundation/PVNull.h"
#include "PVF/Plume/PVPlumeComponentController.h"
#include "PVF/Plume/PVPlumeInterpreter.h"
#include "PVF/Plume/PVPlumeMessages.h"

KS_DEFINE_CLASS(PVNativeExpression)

namespace {
// The receiver and at most 19 arguments.
constexpr int kMaximumSlots = 20;
// Counted in the string's length units, so a 256-long name passes and a 257-long one is refused by
// isWellFormed, and therefore by PVStringToSel and by the constructor.
constexpr size_t kMaximumSelectorLength = 256;

bool isWellFormed(const KSString* name) {
    return name && name->length() > 0 && name->length() <= kMaximumSelectorLength;
}

// One argument for a parameter of the given code, by the value's class.
KSValue argumentFor(KSObject* value, char code) {
    // A number is narrowed to the parameter's C type through its own accessors. For 'c', any
    // nonzero number becomes true, so 2 is passed as true. For '@' and '#', the number object
    // itself is passed.
    if (const KSNumber* n = ks_cast<const KSNumber>(value)) {
        switch (code) {
        case '@':
        case '#': return KSValue(value);
        case 'c': return KSValue(n->boolValue());
        case 's': return KSValue(n->shortValue());
        case 'S': return KSValue(n->unsignedShortValue());
        case 'i': return KSValue(n->intValue());
        case 'I': return KSValue(n->unsignedIntValue());
        case 'l': return KSValue::withLong(n->longValue());
        case 'L': return KSValue::withUnsignedLong(n->unsignedLongValue());
        case 'f': return KSValue(n->floatValue());
        case 'd': return KSValue(n->doubleValue());
        default: KSException::raise(KSInvalidArgumentException, PVPlumeMsg::UnsupportedArgumentType, (int)code);
        }
    }
    // A string is parsed only for float, int ('i' and 'I' both go through KSValue::integer with
    // the code) and selector parameters. For every other code, and for values of any other class,
    // the object itself is passed whatever the parameter code.
    if (const KSString* s = ks_cast<const KSString>(value)) {
        switch (code) {
        case 'f': return KSValue(s->floatValue());
        case 'i':
        case 'I': return KSValue::integer(code, s->intValue());
        case ':': return KSValue(KSSelectorFromString(s->UTF8String()));
        default: return KSValue(value);
        }
    }
    return KSValue(value);
}

[[noreturn]] void unsupportedResult(const char* typeName) {
    KSException::raise(KSInvalidArgumentException, PVPlumeMsg::UnsupportedReturnType, typeName);
}

// The typed result of a fixed-arity send as an object. `describe` makes the invocation the
// warning names (only needed on that rare path).
template <class Describe>
KSRef<KSObject> resultObject(KSValue& result, char code, Describe&& describe) {
    switch (code) {
    case '@': return result.takeObject();
    case '#': return KSRef<KSObject>::retain(result.classValue());
    // Only 0 and 1 are read as a boolean: a result of 1 gives a true number, and 2 raises as an
    // unsupported char.
    case 'c': {
        int64_t byte = result.integerValue();
        if (byte != 0 && byte != 1) unsupportedResult("char");
        return KSNumber::numberWithBool(byte != 0);
    }
    case 'C': unsupportedResult("unsigned char");
    case 's': return KSNumber::numberWithShort(static_cast<short>(result.integerValue()));
    case 'S': return KSNumber::numberWithUnsignedShort(static_cast<unsigned short>(result.integerValue()));
    case 'i': return KSNumber::numberWithInt(static_cast<int>(result.integerValue()));
    case 'I': return KSNumber::numberWithUnsignedInt(static_cast<unsigned>(result.integerValue()));
    case 'l': return KSNumber::numberWithLong(static_cast<KSLong>(result.integerValue()));
    case 'L': return KSNumber::numberWithUnsignedLong(static_cast<KSULong>(result.integerValue()));
    case 'f': return KSNumber::numberWithFloat(static_cast<float>(result.doubleValue()));
    case 'd': return KSNumber::numberWithDouble(result.doubleValue());
    // 'v' gives none. Any code not listed logs a warning naming the invocation built by describe,
    // and also gives none instead of raising.
    case 'v': return nullptr;
    default:
        KSLog(PVPlumeMsg::UnsupportedReturnWarning, (int)code, describe());
        return nullptr;
    }
}
}  // namespace

KSSelector PVStringToSel(const KSString* name) {
    if (!isWellFormed(name)) KSException::raise(KSInvalidArgumentException, PVPlumeMsg::IncorrectSelector, name);
    return KSSelectorLookup(name->UTF8String());
}

KSRef<KSObject> PVSendMessage(KSSelector sel, std::span<KSObject* const> slots) {
    size_t n = slots.size();
    // With no slots or a null receiver, the result is none and no signature is requested.
    if (n == 0 || !slots[0]) return nullptr;
    KSObject* receiver = slots[0];
    KSRef<KSMethodSignature> signature = receiver->methodSignatureForSelector(sel);
    if (!signature) receiver->doesNotRecognizeSelector(sel);
    char resultCode = signature->methodReturnTypeCode();

    // The signature counts the receiver and the selector as its first two arguments, so a
    // fixed-arity method matches n + 1. For example, a receiver with one argument (n = 2) matches
    // a three-argument signature such as "@@:@". Any other count is treated as a variable-argument
    // send below.
    if (signature->numberOfArguments() == n + 1) {
        // The receiver's own registered method with this very signature is called directly
        // (what an invocation would do, without making one); anything else, a forwarded
        // message included, goes through an invocation.
        const KSMethod* method = receiver->methodForSelector(sel);
        if (method && method->signature() == signature.get()) {
            KSArgumentValues values;
            for (size_t i = 1; i < n; ++i) {
                char code = method->parameterType(i - 1);
                values.pushConverted(argumentFor(slots[i], code), code);
            }
            KSValue result;
            // Holds a reference on the receiver for the length of the call, so a method that
            // releases other references to it still runs on a live object. A receiver whose retain
            // count is zero is not retained.
            auto keep = KSRef<KSObject>::retain(receiver->retainCount() ? receiver : nullptr);
            method->invoke(receiver, values.data(), n - 1, result);
            return resultObject(result, resultCode, [&] {
                KSRef<KSInvocation> invocation = KSInvocation::invocationWithMethodSignature(signature.get());
                invocation->setTarget(receiver);
                invocation->setSelector(sel);
                return invocation;
            });
        }
        KSRef<KSInvocation> invocation = KSInvocation::invocationWithMethodSignature(signature.get());
        invocation->setTarget(receiver);
        invocation->setSelector(sel);
        for (size_t i = 1; i < n; ++i)
            invocation->setArgumentAtIndex(i + 1, argumentFor(slots[i], signature->argumentTypeAtIndex(i + 1)));
        invocation->invoke();
        KSValue result = invocation->getReturnValue();
        return resultObject(result, resultCode, [&] { return invocation; });
    }

    // A variable-argument send may answer only an object or nothing; any other result code raises
    // before the message is sent.
    if (resultCode != '@' && resultCode != 'v')
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::VariableArgumentsResult);
    if (n - 1 > KSMaxMessageArguments) return nullptr;
    KSRef<KSObject> result = receiver->performWithObjects(sel, slots.subspan(1));
    return resultCode == 'v' ? nullptr : result;
}

// A missing argument array becomes an empty one, so arguments_ is never null and evaluation and
// description can count it without a check.
PVNativeExpression::PVNativeExpression(KSRef<KSString> selector, KSRef<KSArray> arguments)
    : selector_(std::move(selector)), arguments_(arguments ? std::move(arguments) : KSArray::array()) {
    noteChildren(arguments_.get());
    if (isWellFormed(selector_.get())) sel_ = KSSelectorFromString(selector_->UTF8String());
}

KSRef<KSObject> PVNativeExpression::evaluateWithContextScriptedObjectInterpreter(PVPlumeContext* context,
                                                                                PVPlumeComponentController* object,
                                                                                PVPlumeInterpreter* interpreter) {
    KSSelector sel = sel_ ? sel_ : PVStringToSel(selector_.get());
    size_t n = arguments_->count();
    if (n == 0) return nullptr;
    auto evaluate = [&](size_t i) {
        return static_cast<PVPlumeNode*>(arguments_->objectAtIndex(i))
            ->evaluateWithContextScriptedObjectInterpreter(context, object, interpreter);
    };
    KSRef<KSObject> receiver = evaluate(0);
    // A none receiver gives none before any argument is evaluated, so the arguments' side effects
    // do not happen.
    if (!receiver) return nullptr;

    // Values of this message: the receiver in slot 0, the arguments after it. A parser may
    // build more nodes than can be sent; those are still evaluated before the send is refused.
    KSInPlaceArray<KSRef<KSObject>, kMaximumSlots> fixed;
    std::vector<KSRef<KSObject>> spill;
    KSRef<KSObject>* values;
    // Up to 20 values live in the in-place array, pre-filled with n nulls so they can be indexed;
    // more than that go into a vector sized to n.
    if (n > static_cast<size_t>(kMaximumSlots)) {
        spill.resize(n);
        values = spill.data();
    } else {
        for (size_t i = 0; i < n; ++i) fixed.push(nullptr);
        values = fixed.data();
    }
    values[0] = receiver;

    // Arguments run from the last to the first: scripts may rely on the order of their side
    // effects.
    if (auto* scripted = ks_cast<PVPlumeComponentController>(receiver.get())) {
        // The action is matched by the selector's text, so a controller whose script defines it
        // runs the action even if the controller also has a native method of that name.
        if (scripted->actions()->objectForKey(selector_.get())) {
            // Missing values become PVNull so the list holds an object for each argument. This
            // path has no 20-slot limit, because the action receives an array.
            for (size_t i = n; i-- > 1;) {
                values[i] = evaluate(i);
                if (!values[i]) values[i] = KSRetain(PVNull::null());
            }
            if (interpreter->isTracingNativeMessages()) {
                std::vector<KSObject*> raw;
                for (size_t i = 0; i < n; ++i) raw.push_back(values[i].get());
                traceWithArgumentValues(raw);
            }
            auto list = KSMutableArray::array();
            for (size_t i = 1; i < n; ++i) list->addObject(values[i]);
            return scripted->invokeActionWithNameArguments(selector_.get(), list.get());
        }
    }

    // On the native path, an argument expression that gives none stays a null pointer in its slot.
    for (size_t i = n; i-- > 1;) values[i] = evaluate(i);
    if (!receiver->respondsToSelector(sel)) {
        interpreter->pushError(PVPlumeMsg::NotImplementedSelector,
                               KSStr(receiver->isClassObject() ? static_cast<KSClass*>(receiver.get())->name()
                                                               : receiver->className()),
                               selector_);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::InvalidSelector);
    }
    if (n > static_cast<size_t>(kMaximumSlots)) {
        interpreter->pushError(PVPlumeMsg::TooManyNativeArguments, kMaximumSlots, (int)n);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::TooManyArguments);
    }
    KSObject* raw[kMaximumSlots];
    for (size_t i = 0; i < n; ++i) raw[i] = values[i].get();
    std::span<KSObject* const> slots(raw, n);
    // alloc is sent with perform and no arguments, skipping signature conversion, so any argument
    // values evaluated for it are dropped.
    static const KSSelector alloc = KSSelectorFromString("alloc");
    KSRef<KSObject> result;
    try {
        result = sel == alloc ? receiver->perform(alloc) : PVSendMessage(sel, slots);
        if (interpreter->isTracingNativeMessages()) traceWithArgumentValues(slots);
    } catch (const PVRequestBudgetExceeded&) {
        throw;
    } catch (const PVPlumeCallFailure& failure) {
        // A script reached through native code failed: its text travels on with the failure.
        interpreter->pushError(PVPlumeMsg::NativeEvaluation, this);
        throw PVPlumeCallFailure(KSInvalidArgumentException, PVPlumeMsg::NativeException, failure.trail());
    } catch (const KSException& e) {
        // The exception's reason (an empty string when it has none) goes on the error stack before
        // this node's own entry, and a generic native exception replaces the original.
        interpreter->errorStack()->addObject(e.reason() ? e.reason() : KSStr(""));
        interpreter->pushError(PVPlumeMsg::NativeEvaluation, this);
        KSException::raise(KSInvalidArgumentException, PVPlumeMsg::NativeException);
    }
    return result;
}

void PVNativeExpression::traceWithArgumentValues(std::span<KSObject* const> values) const {
    if (values.empty()) return;
    PVPrint(2, PVPlumeMsg::TraceNative, this);
    PVPrint(2, PVPlumeMsg::TraceTarget, values[0]);
}

KSRef<KSString> PVNativeExpression::description() const {
    size_t n = arguments_->count();
    KSObject* receiver = n ? arguments_->objectAtIndex(0) : nullptr;
    if (n <= 1) return KSString::format("[%@ %@]", receiver, selector_);
    if (n == 2) return KSString::format("[%@ %@ %@]", receiver, selector_, arguments_->objectAtIndex(1));
    // With three or more expressions, only the selector up to its first colon and the first
    // argument are shown: "setX:y:" with receiver r and arguments a, b prints "[r setX: a ...]".
    KSRange colon = selector_->rangeOfString(u":");
    KSRef<KSString> head = colon.found() ? selector_->substringToIndex(colon.location) : selector_;
    return KSString::format("[%@ %@: %@%s]", receiver, head, arguments_->objectAtIndex(1), " ...");
}
