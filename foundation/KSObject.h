#pragma once
// Root of every value the framework hands around. See KSClass.h for the reflective side
// (classes by name, method and ivar tables, selectors, invocations).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/KSRef.h"

class KSClass;
class KSString;
class KSInvocation;
class KSMethodSignature;
class KSMethod;
class KSWeakBlock;
template <class T>
class KSClassBuilder;
struct KSSelectorData;
// Interned message name: two selectors are equal exactly when the pointers are equal.
using KSSelector = const KSSelectorData*;

// Registers the name when it is new; never none.
KSSelector KSSelectorFromString(std::string_view name);
// None when no selector of that name was ever registered.
KSSelector KSSelectorLookup(std::string_view name);
const std::string& KSStringFromSelector(KSSelector sel);

// Declares the class hooks of a KSObject subclass; place at the top of the class body.
// Pair with KS_DEFINE_CLASS(Self) in the .cpp. A class may also declare
//   static void registerClass(KSClassBuilder<Self>& c);
// to list its methods and instance variables for reflection.
// (ksClassCache_ saves the call into staticClass() on every dynamic send; it is set by the
// first staticClass() call.)
#define KS_DECLARE_CLASS(Self, Super)                                                      \
public:                                                                                    \
    using KSSuper = Super;                                                                 \
    using KSSelf = Self;                                                                   \
    static KSClass* staticClass();                                                         \
    KSClass* ksClass() const override {                                                    \
        KSClass* c = Self::ksClassCache_;                                                  \
        return c ? c : Self::staticClass();                                                \
    }                                                                                      \
    static inline KSClass* ksClassCache_ = nullptr;                                        \
                                                                                           \
private:

class KSObject {
public:
    using KSSuper = void;
    using KSSelf = KSObject;
    static KSClass* staticClass();

    KSObject() noexcept = default;
    KSObject(const KSObject&) = delete;
    KSObject& operator=(const KSObject&) = delete;
    virtual ~KSObject();

    void retain() const noexcept { ++refCount_; }
    void release() const noexcept {
        if (--refCount_ == 0) delete this;
    }
    uint32_t retainCount() const noexcept { return refCount_; }

    // The object's class ("class" in message form).
    virtual KSClass* ksClass() const { return staticClass(); }
    KSClass* superclass() const;
    const std::string& className() const;
    bool isKindOfClass(const KSClass* cls) const;
    bool isMemberOfClass(const KSClass* cls) const;

    // "<ClassName: 0x1234>" unless a class says otherwise.
    virtual KSRef<KSString> description() const;
    virtual bool isEqual(const KSObject* other) const { return other == this; }
    virtual size_t hash() const { return std::hash<const void*>()(this); }
    // Immutable values answer themselves; mutable ones return an immutable copy.
    virtual KSRef<KSObject> copy() const { return KSRef<KSObject>::retain(const_cast<KSObject*>(this)); }

    // Dynamic messaging. A class that answers messages without C++ members (scripted objects)
    // overrides respondsToSelector, methodSignatureForSelector and forwardInvocation together.
    // The defaults consult the registered methods of the class (for a class object: its class
    // methods).
    virtual bool respondsToSelector(KSSelector sel) const;
    virtual KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const;
    // Receives a message that has no method but has a signature. The default raises the
    // unrecognised-message error for the invocation's selector.
    virtual void forwardInvocation(KSInvocation* invocation);
    // Raises KSInvalidArgumentException "*** %s %s %s%s": the class name,
    // "doesNotRecognizeSelector:", "-" ("+" for a class object) and the selector's name.
    [[noreturn]] void doesNotRecognizeSelector(KSSelector sel) const;
    // The registered method that a message with this selector runs on this receiver, or none.
    // Class objects answer their class methods. (Not virtual: objects that answer messages
    // without methods override respondsToSelector/methodSignatureForSelector/forwardInvocation.)
    const KSMethod* methodForSelector(KSSelector sel) const;
    // Whether this object is a class object (a KSClass).
    bool isClassObject() const;

    // General send with object arguments (at most 19; more raise KSInvalidArgumentException),
    // answering an object or none. The method's parameters receive the objects converted by
    // KSValue's rules (a KSNumber for an int parameter, say); a scalar result comes back as a
    // KSNumber, a void result as none. Without a method, a receiver that answers a signature
    // gets forwardInvocation:, any other raises the unrecognised-message error. A number of
    // arguments that does not fit the method raises KSInvalidArgumentException.
    KSRef<KSObject> performWithObjects(KSSelector sel, std::span<KSObject* const> args);
    KSRef<KSObject> perform(KSSelector sel);
    KSRef<KSObject> perform(KSSelector sel, KSObject* a);
    KSRef<KSObject> perform(KSSelector sel, KSObject* a, KSObject* b);

    static void registerClass(KSClassBuilder<KSObject>& c);

private:
    friend class KSWeakBlock;
    mutable uint32_t refCount_ = 0;
    // Whether weak handles refer to the object (KSWeak.h): only then does it tell them when it goes.
    mutable bool weaklyReferenced_ = false;
};
