#pragma once
// Messages held as data. A signature lists a method's result and argument types; an
// invocation made from it carries target, selector and argument values, runs the message
// with invoke() and keeps the result. Both are objects, so they can be handed to scripts
// and to forwardInvocation.

#include <span>
#include <string>
#include <vector>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"
#include "foundation/KSValue.h"

class KSString;

class KSMethodSignature : public KSObject {
    KS_DECLARE_CLASS(KSMethodSignature, KSObject)
public:
    // A signature of no parameters and no result ("v@:").
    KSMethodSignature();
    // types: the result code, then the receiver and selector codes ("@:"), then one code per
    // parameter, for example "i@:if". Raises KSInvalidArgumentException for a string that is
    // not of that form or holds a code KSValue cannot carry.
    explicit KSMethodSignature(std::string types, bool variadic = false);
    static KSRef<KSMethodSignature> signatureWithTypes(const std::string& types);

    // Receiver and selector counted: a method with k parameters has k + 2.
    size_t numberOfArguments() const { return types_.size() - 1; }
    // The type string of the result; its first character is the type code.
    const char* methodReturnType() const { return typeStrings_[0].c_str(); }
    char methodReturnTypeCode() const { return types_[0]; }
    // The type string of argument i, counting the receiver as 0 and the selector as 1.
    // Raises KSInvalidArgumentException beyond numberOfArguments().
    const char* argumentInfoAtIndex(size_t index) const;
    char argumentTypeAtIndex(size_t index) const;
    // The whole type string, as given.
    const std::string& types() const { return types_; }
    // Whether the method takes extra object arguments beyond the ones counted here.
    bool isVariadic() const { return variadic_; }

    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;

    static void registerClass(KSClassBuilder<KSMethodSignature>& c);

private:
    std::string types_;
    std::vector<std::string> typeStrings_;  // result first, then each argument
    bool variadic_ = false;
};

class KSInvocation : public KSObject {
    KS_DECLARE_CLASS(KSInvocation, KSObject)
public:
    KSInvocation();
    explicit KSInvocation(KSMethodSignature* signature);
    // Arguments start as zeros of their types, the result as a zero of the result type.
    static KSRef<KSInvocation> invocationWithMethodSignature(KSMethodSignature* signature);

    KSMethodSignature* methodSignature() const { return signature_.get(); }
    KSObject* target() const { return target_.get(); }
    void setTarget(KSObject* target) { target_ = KSRetain(target); }
    KSSelector selector() const { return selector_; }
    void setSelector(KSSelector selector) { selector_ = selector; }

    // Index 0 the target (an object or class), 1 the selector, 2 onward the parameters. The
    // value is converted to the argument's type by KSValue's rules; a value that does not
    // convert, or an index beyond the signature, raises KSInvalidArgumentException.
    void setArgumentAtIndex(size_t index, const KSValue& value) {
        // The common case (a parameter given a value of its own type) stays inline.
        if (index >= 2 && index - 2 < args_.size() && args_[index - 2].type() == value.type())
            args_[index - 2] = value;
        else
            setArgumentSlow(index, value);
    }
    KSValue getArgumentAtIndex(size_t index) const;
    // The parameter values (index 2 onward).
    std::span<const KSValue> arguments() const { return {args_.data(), args_.size()}; }

    // Sends the message to the target: the target's method when it has one (arguments
    // converted when the method's own types differ from this signature), else
    // forwardInvocation: on the target. A none target gives a zero result and sends nothing.
    void invoke();
    void invokeWithTarget(KSObject* target);

    // The result, of the signature's result type ('v' for none).
    const KSValue& getReturnValue() const { return result_; }
    // Converted to the result type; raises KSInvalidArgumentException when not convertible.
    void setReturnValue(const KSValue& value);

    KSRef<KSString> description() const override;

    static void registerClass(KSClassBuilder<KSInvocation>& c);

private:
    void setArgumentSlow(size_t index, const KSValue& value);

    KSRef<KSMethodSignature> signature_;
    KSRef<KSObject> target_;
    KSSelector selector_ = nullptr;
    std::vector<KSValue> args_;
    KSValue result_;
};
