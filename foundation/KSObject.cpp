/*
 * Interns selectors and gives every object its class queries, method lookup, forwarding and
 * dynamic sends with object arguments. Selectors come from one process-wide table, so one name
 * always yields one pointer and selectors compare by address. performWithObjects finds a method
 * with methodForSelector, checks the argument count, converts non-object arguments to the
 * parameter types and calls it. Without a method it builds a KSInvocation from
 * methodSignatureForSelector and passes it to forwardInvocation; when no signature is found,
 * doesNotRecognizeSelector raises. registerClass exposes these sends and queries to scripts as
 * instance and class methods.
 */
#include "foundation/KSObject.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "foundation/KSArgumentValues.h"
#include "foundation/KSClass.h"
#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSString.h"
#include "foundation/KSWeak.h"

// ---- selectors ---------------------------------------------------------------------------

struct KSSelectorData {
    // The table's key is a view into this string, so the record lives behind a unique_ptr and
    // keeps its address when the map rehashes.
    std::string name;
};

namespace {
std::unordered_map<std::string_view, std::unique_ptr<KSSelectorData>>& selectorTable() {
    // Allocated with new and never deleted, so selectors stay valid while static objects are torn
    // down.
    static auto* table = new std::unordered_map<std::string_view, std::unique_ptr<KSSelectorData>>();
    return *table;
}
}  // namespace

KSSelector KSSelectorFromString(std::string_view name) {
    auto& table = selectorTable();
    // A known name returns the pointer made the first time, so every call with "init" gives the
    // same KSSelector.
    if (auto it = table.find(name); it != table.end()) return it->second.get();
    auto data = std::make_unique<KSSelectorData>(KSSelectorData{std::string(name)});
    KSSelector sel = data.get();
    // The key views data->name, not the argument, because the caller's characters need not outlive
    // this call.
    table.emplace(std::string_view(data->name), std::move(data));
    return sel;
}

// Unlike KSSelectorFromString this never adds an entry; an unknown name gives nullptr.
KSSelector KSSelectorLookup(std::string_view name) {
    auto& table = selectorTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.get();
}

// sel is dereferenced, so a null selector must not reach here; the callers in this file check for
// null first.
const std::string& KSStringFromSelector(KSSelector sel) { return sel->name; }

// ---- objects -----------------------------------------------------------------------------

KSClass* KSObject::staticClass() {
    static KSClass* cls = KSClass::define<KSObject>("KSObject", nullptr);
    return cls;
}

KSObject::~KSObject() {
    // Weak references are told of the destruction only when this object was marked as weakly
    // referenced.
    if (weaklyReferenced_) KSWeakBlock::objectDestroyed(this);
}

KSClass* KSObject::superclass() const { return ksClass()->superclassOf(); }
const std::string& KSObject::className() const { return ksClass()->name(); }
bool KSObject::isKindOfClass(const KSClass* cls) const { return ksClass()->isSubclassOfClass(cls); }
bool KSObject::isMemberOfClass(const KSClass* cls) const { return ksClass() == cls; }

KSRef<KSString> KSObject::description() const {
    return KSString::format("<%s: 0x%x>", className().c_str(), (unsigned long)(uintptr_t)this);
}

// Class objects are the only instances whose class is KSClass.
bool KSObject::isClassObject() const { return ksClass() == KSClass::staticClass(); }

const KSMethod* KSObject::methodForSelector(KSSelector sel) const {
    KSClass* cls = ksClass();
    // Only class objects are instances of KSClass, and KSClass exists once any class does.
    if (cls == KSClass::classClass_) return static_cast<const KSClass*>(this)->classMethodForSelector(sel);
    return cls->instanceMethodForSelector(sel);
}

bool KSObject::respondsToSelector(KSSelector sel) const { return methodForSelector(sel) != nullptr; }

KSRef<KSMethodSignature> KSObject::methodSignatureForSelector(KSSelector sel) const {
    const KSMethod* m = methodForSelector(sel);
    // The returned reference retains the method's signature; no method gives a null reference.
    return m ? KSRef<KSMethodSignature>::retain(m->signature()) : nullptr;
}

// The default handling of a message without a method raises through doesNotRecognizeSelector.
void KSObject::forwardInvocation(KSInvocation* invocation) { doesNotRecognizeSelector(invocation->selector()); }

void KSObject::doesNotRecognizeSelector(KSSelector sel) const {
    // For a class object className() would name KSClass, so the class's own name is used, for
    // example "*** KSNumber doesNotRecognizeSelector: +foo".
    const std::string& name = isClassObject() ? static_cast<const KSClass*>(this)->name() : className();
    KSException::raise(KSInvalidArgumentException, "*** %s %s %s%s", name.c_str(), "doesNotRecognizeSelector:",
                       isClassObject() ? "+" : "-", sel ? KSStringFromSelector(sel).c_str() : "(null)");
}

namespace {
[[noreturn]] void raiseTooManyArguments(const KSObject* receiver, KSSelector sel, size_t n) {
    KSException::raise(KSInvalidArgumentException, "*** %s%s %s: %u arguments given, at most %u can be sent",
                       receiver->isClassObject() ? "+" : "-",
                       receiver->isClassObject() ? static_cast<const KSClass*>(receiver)->name().c_str()
                                                 : receiver->className().c_str(),
                       KSStringFromSelector(sel).c_str(), static_cast<unsigned>(n),
                       static_cast<unsigned>(KSMaxMessageArguments));
}

[[noreturn]] void raiseArgumentCount(const KSObject* receiver, KSSelector sel, size_t given, size_t takes,
                                     bool variadic) {
    KSException::raise(KSInvalidArgumentException, "*** %s%s %s: %u arguments given, the method takes %u%s",
                       receiver->isClassObject() ? "+" : "-",
                       receiver->isClassObject() ? static_cast<const KSClass*>(receiver)->name().c_str()
                                                 : receiver->className().c_str(),
                       KSStringFromSelector(sel).c_str(), static_cast<unsigned>(given),
                       static_cast<unsigned>(takes), variadic ? " or more" : "");
}
}  // namespace

KSRef<KSObject> KSObject::performWithObjects(KSSelector sel, std::span<KSObject* const> args) {
    size_t n = args.size();
    // Too many arguments raise before any method lookup.
    if (n > KSMaxMessageArguments) raiseTooManyArguments(this, sel, n);
    // Like any member call, the caller keeps the receiver alive for the duration of the send.
    if (const KSMethod* m = methodForSelector(sel)) {
        size_t k = m->numberOfParameters();
        // A variadic method accepts n >= k; for k = 1 and not variadic, two arguments raise "2
        // arguments given, the method takes 1".
        if (n < k || (n > k && !m->isVariadic())) raiseArgumentCount(this, sel, n, k, m->isVariadic());
        KSArgumentValues values;
        for (size_t i = 0; i < n; ++i) {
            // Extra variadic arguments and object parameters are passed borrowed without
            // conversion; each other argument is converted from the object to the parameter's type
            // code.
            if (i >= k || m->parameterType(i) == '@')
                values.pushBorrowedObject(args[i]);
            else
                values.pushConverted(KSValue(args[i]), m->parameterType(i));
        }
        KSValue result;
        m->invoke(this, values.data(), n, result);
        // The method's result is taken out as an object reference for the caller.
        return result.takeObject();
    }
    KSRef<KSMethodSignature> sig = methodSignatureForSelector(sel);
    if (!sig) doesNotRecognizeSelector(sel);
    // numberOfArguments() counts receiver and selector, hence the minus 2; a forwarded send must
    // match the count exactly, with no variadic allowance.
    size_t k = sig->numberOfArguments() - 2;
    if (n != k) raiseArgumentCount(this, sel, n, k, false);
    KSRef<KSInvocation> inv = KSInvocation::invocationWithMethodSignature(sig.get());
    inv->setTarget(this);
    inv->setSelector(sel);
    // Parameters start at index 2, after target and selector, and setArgumentAtIndex converts each
    // object to the signature's parameter type.
    for (size_t i = 0; i < n; ++i) inv->setArgumentAtIndex(i + 2, KSValue(args[i]));
    forwardInvocation(inv.get());
    // Read after forwarding returns; if the forwarder set no result, this is the zero value made
    // when the invocation was built.
    return inv->getReturnValue().toObject();
}

KSRef<KSObject> KSObject::perform(KSSelector sel) { return performWithObjects(sel, {}); }

KSRef<KSObject> KSObject::perform(KSSelector sel, KSObject* a) {
    KSObject* const args[] = {a};
    return performWithObjects(sel, args);
}

KSRef<KSObject> KSObject::perform(KSSelector sel, KSObject* a, KSObject* b) {
    KSObject* const args[] = {a, b};
    return performWithObjects(sel, args);
}

namespace {
// Takes the receiver as its first parameter, so it can be registered as a plain function for
// perform:withObjects:.
KSRef<KSObject> performVariadic(KSObject* self, KSSelector sel, std::span<KSObject* const> args) {
    return self->performWithObjects(sel, args);
}
}  // namespace

void KSObject::registerClass(KSClassBuilder<KSObject>& c) {
    c.method("class", &KSObject::ksClass);
    c.method("superclass", &KSObject::superclass);
    c.method("className", &KSObject::className);
    c.method("isKindOfClass:", &KSObject::isKindOfClass);
    c.method("isMemberOfClass:", &KSObject::isMemberOfClass);
    c.method("description", &KSObject::description);
    c.method("isEqual:", &KSObject::isEqual);
    c.method("hash", &KSObject::hash);
    c.method("copy", &KSObject::copy);
    c.method("retainCount", &KSObject::retainCount);
    c.method("respondsToSelector:", &KSObject::respondsToSelector);
    c.method("methodSignatureForSelector:", &KSObject::methodSignatureForSelector);
    c.method("forwardInvocation:", &KSObject::forwardInvocation);
    c.method("doesNotRecognizeSelector:", &KSObject::doesNotRecognizeSelector);
    // Instances are made ready by their constructor, so init only answers the receiver.
    c.method("init", +[](KSObject* self) { return KSRef<KSObject>::retain(self); });
    c.method("self", +[](KSObject* self) { return KSRef<KSObject>::retain(self); });
    c.method("perform:", +[](KSObject* self, KSSelector sel) { return self->perform(sel); });
    c.method("perform:withObject:", +[](KSObject* self, KSSelector sel, KSObject* a) { return self->perform(sel, a); });
    c.method("perform:withObject:withObject:",
             +[](KSObject* self, KSSelector sel, KSObject* a, KSObject* b) { return self->perform(sel, a, b); });
    c.method("perform:withObjects:", &performVariadic);

    // alloc and new both return a new instance from createInstance, which the init method here
    // only answers unchanged.
    c.classMethod("alloc", +[](KSClassSelf self) { return self.cls->createInstance(); });
    c.classMethod("new", +[](KSClassSelf self) { return self.cls->createInstance(); });
    c.classMethod("class", +[](KSClassSelf self) { return self.cls; });
    c.classMethod("superclass", +[](KSClassSelf self) { return self.cls->superclassOf(); });
    c.classMethod("className", +[](KSClassSelf self) { return self.cls->name(); });
}
