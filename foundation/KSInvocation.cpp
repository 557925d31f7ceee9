/*
 * Validates method signatures written as type strings and runs stored messages against them. A
 * KSMethodSignature checks its string once and keeps a one-character string per code, so
 * argumentInfoAtIndex can return C strings. A KSInvocation builds zero-filled argument slots from
 * the signature's parameter codes and a zero result; target and selector sit in their own fields
 * as indexes 0 and 1. invoke() then calls the target's method directly, calls it with arguments
 * and result converted when the method's types differ, or passes the invocation to
 * forwardInvocation.
 */
#include "foundation/KSInvocation.h"

#include "foundation/KSException.h"
#include "foundation/KSString.h"

// ---- signatures --------------------------------------------------------------------------

KS_DEFINE_CLASS(KSMethodSignature)

KSMethodSignature::KSMethodSignature() : KSMethodSignature("v@:") {}

KSMethodSignature::KSMethodSignature(std::string types, bool variadic) : types_(std::move(types)), variadic_(variadic) {
    // The string needs at least a result, receiver and selector code: "v@:" passes, while "v@" or
    // "v:@" raises. The result code may be 'v'.
    bool ok = types_.size() >= 3 && types_[1] == '@' && types_[2] == ':' && KSIsValueTypeCode(types_[0]);
    // Each parameter code must be a value code other than 'v', so "i@:v" raises: a parameter has
    // to carry a value.
    for (size_t i = 3; ok && i < types_.size(); ++i) ok = KSIsValueTypeCode(types_[i]) && types_[i] != 'v';
    if (!ok) KSException::raise(KSInvalidArgumentException, "*** KSMethodSignature: bad type string \"%s\"", types_.c_str());
    typeStrings_.reserve(types_.size());
    // Same order as types_, so typeStrings_[0] is the result and argument i is at i + 1; for
    // "i@:if", argument 2 (the first parameter) is "i".
    for (char c : types_) typeStrings_.emplace_back(1, c);
}

KSRef<KSMethodSignature> KSMethodSignature::signatureWithTypes(const std::string& types) {
    return KSMake<KSMethodSignature>(types);
}

const char* KSMethodSignature::argumentInfoAtIndex(size_t index) const {
    // numberOfArguments() is types_.size() - 1, so "i@:if" allows indexes 0 to 3.
    if (index >= numberOfArguments())
        KSException::raise(KSInvalidArgumentException, "*** KSMethodSignature argumentInfoAtIndex: index %u beyond %u arguments",
                           static_cast<unsigned>(index), static_cast<unsigned>(numberOfArguments()));
    return typeStrings_[index + 1].c_str();
}

char KSMethodSignature::argumentTypeAtIndex(size_t index) const { return argumentInfoAtIndex(index)[0]; }

KSRef<KSString> KSMethodSignature::description() const {
    return KSString::format("<%s: 0x%x> %s", className().c_str(), (unsigned long)(uintptr_t)this, types_.c_str());
}

bool KSMethodSignature::isEqual(const KSObject* other) const {
    auto* o = ks_cast<const KSMethodSignature>(other);
    // The variadic flag takes part in equality but not in hash(), so two equal signatures always
    // hash alike.
    return o && o->types_ == types_ && o->variadic_ == variadic_;
}

size_t KSMethodSignature::hash() const { return std::hash<std::string>()(types_); }

void KSMethodSignature::registerClass(KSClassBuilder<KSMethodSignature>& c) {
    c.method("numberOfArguments", &KSMethodSignature::numberOfArguments);
    c.method("methodReturnType", &KSMethodSignature::methodReturnType);
    c.method("argumentInfoAtIndex:", &KSMethodSignature::argumentInfoAtIndex);
    // The unary plus turns the captureless lambda into a plain function pointer for classMethod.
    c.classMethod("signatureWithTypes:", +[](std::string types) { return KSMethodSignature::signatureWithTypes(types); });
}

// ---- invocations -------------------------------------------------------------------------

KS_DEFINE_CLASS(KSInvocation)

KSInvocation::KSInvocation() : KSInvocation(KSMake<KSMethodSignature>().get()) {}

// The signature is retained before the null check; a null signature raises before any slot is
// made.
KSInvocation::KSInvocation(KSMethodSignature* signature) : signature_(KSRetain(signature)) {
    if (!signature_) KSException::raise(KSInvalidArgumentException, "*** KSInvocation: no method signature");
    const std::string& t = signature_->types();
    // Every signature passed the constructor's three-code check, so size() - 3 cannot wrap;
    // "i@:if" gives a zero 'i' and a zero 'f' slot and a zero 'i' result.
    args_.reserve(t.size() - 3);
    for (size_t i = 3; i < t.size(); ++i) args_.push_back(KSValue::zero(t[i]));
    result_ = KSValue::zero(t[0]);
}

KSRef<KSInvocation> KSInvocation::invocationWithMethodSignature(KSMethodSignature* signature) {
    return KSMake<KSInvocation>(signature);
}

namespace {
[[noreturn]] void raiseBadIndex(size_t index, size_t count) {
    KSException::raise(KSInvalidArgumentException, "*** KSInvocation: argument index %u beyond %u arguments",
                       static_cast<unsigned>(index), static_cast<unsigned>(count));
}
}  // namespace

void KSInvocation::setArgumentSlow(size_t index, const KSValue& value) {
    // Index 0 keeps a class value as a class and converts anything else to an object; index 1
    // converts to a selector.
    switch (index) {
    case 0:
        if (value.type() == '#')
            target_ = KSRetain(value.classValue());
        else
            target_ = KSRetain(value.convertedTo('@').object());
        return;
    case 1:
        selector_ = value.convertedTo(':').selector();
        return;
    default:
        // For "i@:if" (two parameters), index 4 gives 2 >= 2 and raises, reporting 4 arguments.
        if (index - 2 >= args_.size()) raiseBadIndex(index, args_.size() + 2);
        // types() puts the result first, so argument index maps to character index + 1: index 2
        // reads types()[3], the first parameter code.
        char code = signature_->types()[index + 1];
        if (value.type() == code)
            args_[index - 2] = value;
        else
            args_[index - 2] = value.convertedTo(code);
    }
}

KSValue KSInvocation::getArgumentAtIndex(size_t index) const {
    switch (index) {
    case 0: return KSValue(target_.get());
    case 1: return KSValue(selector_);
    default:
        if (index - 2 >= args_.size()) raiseBadIndex(index, args_.size() + 2);
        return args_[index - 2];
    }
}

void KSInvocation::invoke() {
    KSObject* target = target_.get();
    if (!target) {
        result_ = KSValue::zero(signature_->methodReturnTypeCode());
        return;
    }
    // The target and this invocation may lose their last outside references during the call.
    // (An object nobody owns yet, count 0, is not adopted here: releasing would free it.)
    auto keepTarget = KSRef<KSObject>::retain(target->retainCount() ? target : nullptr);
    auto keepSelf = KSRef<KSInvocation>::retain(retainCount() ? this : nullptr);
    const KSMethod* m = target->methodForSelector(selector_);
    if (!m) {
        // The forwarding target receives this invocation; result_ keeps its previous value unless
        // the forwarder sets one.
        target->forwardInvocation(this);
        return;
    }
    const std::string& ours = signature_->types();
    // Matching types need no conversion: args_ goes to the method as it is and the method writes
    // straight into result_.
    if (m->signature() == signature_.get() || m->types() == ours) {
        m->invoke(target, args_.data(), args_.size(), result_);
        return;
    }
    // Built from another signature (a forwarding target's, or by hand): convert both ways.
    if (m->numberOfParameters() != args_.size())
        KSException::raise(KSInvalidArgumentException, "*** %s%s %s: the invocation has %u arguments, the method takes %u",
                           target->isClassObject() ? "+" : "-", m->owner()->name().c_str(), m->name().c_str(),
                           static_cast<unsigned>(args_.size()), static_cast<unsigned>(m->numberOfParameters()));
    // Converted copies go to the method, so args_ keeps this signature's types for
    // getArgumentAtIndex and a later invoke.
    std::vector<KSValue> converted;
    converted.reserve(args_.size());
    for (size_t i = 0; i < args_.size(); ++i) converted.push_back(args_[i].convertedTo(m->parameterType(i)));
    KSValue result;
    m->invoke(target, converted.data(), converted.size(), result);
    char code = signature_->methodReturnTypeCode();
    // A void signature stores an empty value, a matching code is moved in, and anything else is
    // converted; a method returning 'i' under a 'd' signature leaves a 'd' result.
    result_ = (code == 'v' || result.type() == code) ? (code == 'v' ? KSValue() : std::move(result))
                                                     : result.convertedTo(code);
}

void KSInvocation::invokeWithTarget(KSObject* target) {
    // setTarget retains the new target and releases the old one, so the target stays set after the
    // call.
    setTarget(target);
    invoke();
}

void KSInvocation::setReturnValue(const KSValue& value) {
    char code = signature_->methodReturnTypeCode();
    // For a void result type the given value is dropped and an empty value stored.
    result_ = code == 'v' ? KSValue() : value.convertedTo(code);
}

KSRef<KSString> KSInvocation::description() const {
    return KSString::format("<%s: 0x%x> %s %s", className().c_str(), (unsigned long)(uintptr_t)this,
                            selector_ ? KSStringFromSelector(selector_).c_str() : "(no selector)",
                            signature_->types().c_str());
}

void KSInvocation::registerClass(KSClassBuilder<KSInvocation>& c) {
    c.method("methodSignature", &KSInvocation::methodSignature);
    c.property("target", &KSInvocation::target, &KSInvocation::setTarget);
    c.property("selector", &KSInvocation::selector, &KSInvocation::setSelector);
    c.method("invoke", &KSInvocation::invoke);
    c.method("invokeWithTarget:", &KSInvocation::invokeWithTarget);
    c.classMethod("invocationWithMethodSignature:", &KSInvocation::invocationWithMethodSignature);
}
