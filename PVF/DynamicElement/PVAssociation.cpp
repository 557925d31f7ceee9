/*
 * Resolves element bindings to values and, for key paths, assigns them back. Every entry point
 * ends in the two virtual ...Application methods, which receive the object a leading "PVApp" key
 * stands for: the host's application when no context is given, otherwise the one the context
 * carries. A constant association hands back its stored value and raises on assignment. A key-path
 * association splits its path once in initWithKey, then walks it with key-value coding on each
 * read or write. PVIntegerValueOf turns a binding's result into an int.
 */
#include "PVF/DynamicElement/PVAssociation.h"

#include <cstdint>

#include "PVF/Element/PVContext.h"
#include "PVF/KeyValueCoding/PVKeyValueCoding.h"
#include "foundation/PVRuntime.h"

KS_DEFINE_CLASS(PVAssociation)
KS_DEFINE_CLASS(PVConstantValueAssociation)
KS_DEFINE_CLASS(PVKeyValueAssociation)

namespace {
// The object's address as an integer, for the "0x%x" in the descriptions.
unsigned long identity(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// With no context there is no application, so a "PVApp" path starts at none and reads as none.
KSObject* applicationIn(const PVContext* context) { return context ? context->applicationObject() : nullptr; }
}  // namespace

// ---- PVAssociation ---------------------------------------------------------------------------

KSRef<KSObject> PVAssociation::valueWithComponentController(KSObject* controller) const {
    return valueWithComponentControllerApplication(controller, PVRuntime::host().application());
}

void PVAssociation::setValueWithComponentController(KSObject* value, KSObject* controller) const {
    setValueWithComponentControllerApplication(value, controller, PVRuntime::host().application());
}

KSRef<KSObject> PVAssociation::valueWithComponentControllerInContext(KSObject* controller,
                                                                    const PVContext* context) const {
    return valueWithComponentControllerApplication(controller, applicationIn(context));
}

void PVAssociation::setValueWithComponentControllerInContext(KSObject* value, KSObject* controller,
                                                             const PVContext* context) const {
    setValueWithComponentControllerApplication(value, controller, applicationIn(context));
}

// Base bindings answer none, ignore assignment and report themselves as not settable; the two
// subclasses override these.
KSRef<KSObject> PVAssociation::valueWithComponentControllerApplication(KSObject*, KSObject*) const { return nullptr; }
void PVAssociation::setValueWithComponentControllerApplication(KSObject*, KSObject*, KSObject*) const {}
bool PVAssociation::isValueSettable() const { return false; }

KSRef<PVAssociation> PVAssociation::associationWithKey(const KSString* keyPath) {
    if (!keyPath) KSException::raise(KSInvalidArgumentException, "%@: nil key in '-associationWithKey'.", KSStr("PVAssociation"));
    return PVKeyValueAssociation::associationWithKeyPath(keyPath);
}

KSRef<PVAssociation> PVAssociation::associationWithValue(KSObject* value) {
    return KSMake<PVConstantValueAssociation>(value);
}

void PVAssociation::registerClass(KSClassBuilder<PVAssociation>& c) {
    c.method("valueWithComponentController:", &PVAssociation::valueWithComponentController);
    c.method("setValue:withComponentController:", &PVAssociation::setValueWithComponentController);
    c.method("isValueSettable", &PVAssociation::isValueSettable);
    // The selector form checks for a missing key itself so the message names the receiving class
    // rather than a fixed name.
    c.classMethod("associationWithKey:", +[](KSClassSelf self, const KSString* key) -> KSRef<PVAssociation> {
        if (!key) KSException::raise(KSInvalidArgumentException, "%@: nil key in '-associationWithKey'.", self.cls);
        return PVAssociation::associationWithKey(key);
    });
    c.classMethod("associationWithValue:", &PVAssociation::associationWithValue);
}

// ---- PVConstantValueAssociation --------------------------------------------------------------

KSRef<KSObject> PVConstantValueAssociation::valueWithComponentControllerApplication(KSObject*, KSObject*) const {
    return value_;
}

void PVConstantValueAssociation::setValueWithComponentControllerApplication(KSObject* value, KSObject* controller,
                                                                            KSObject*) const {
    KSException::raise(KSGenericException, "%@: cannot set value '%@' with object '%@'.", this, value, controller);
}

KSRef<KSString> PVConstantValueAssociation::description() const {
    return KSString::format("<%@ 0x%x value = %@>", KSStr(className()), identity(this), value_);
}

bool PVConstantValueAssociation::isEqual(const KSObject* other) const {
    auto* o = ks_cast<const PVConstantValueAssociation>(other);
    if (!o) return false;
    // Two associations that both hold no value are equal; one holding none and one holding a value
    // are not.
    if (!value_ || !o->value_) return value_ == o->value_;
    return value_->isEqual(o->value_.get());
}

// Equal values hash equally, and none hashes to 0, matching isEqual above.
size_t PVConstantValueAssociation::hash() const { return value_ ? value_->hash() : 0; }

void PVConstantValueAssociation::registerClass(KSClassBuilder<PVConstantValueAssociation>& c) {
    c.method("value", &PVConstantValueAssociation::value);
}

// ---- PVKeyValueAssociation -------------------------------------------------------------------

void PVKeyValueAssociation::initWithKey(const KSString* keyPath) {
    if (!keyPath) KSException::raise(KSInvalidArgumentException, "%@: illegal nil key for association.", KSStr(className()));
    // "PVApp.session.user" becomes ["PVApp", "session", "user"].
    keyComponents_ = keyPath->componentsSeparatedByString(u".");
    auto* first = static_cast<const KSString*>(keyComponents_->objectAtIndex(0));
    // Only the first component decides where the walk starts; a later "PVApp" is an ordinary key.
    startsAtApplication_ = first->isEqualTo(u"PVApp");
}

KSRef<PVKeyValueAssociation> PVKeyValueAssociation::associationWithKeyPath(const KSString* keyPath) {
    auto a = KSMake<PVKeyValueAssociation>();
    a->initWithKey(keyPath);
    return a;
}

KSRef<KSString> PVKeyValueAssociation::keyPath() const {
    auto s = KSMutableString::string();
    for (size_t i = 0, n = keyComponents_ ? keyComponents_->count() : 0; i < n; ++i) {
        if (i) s->append(u'.');
        s->appendString(static_cast<const KSString*>(keyComponents_->objectAtIndex(i)));
    }
    return s;
}

KSRef<KSObject> PVKeyValueAssociation::startObject(KSObject* controller, KSObject* application) const {
    // For "PVApp.x" the application itself is the start object; otherwise the first key is read
    // from the controller, so "person.name" starts at controller.person.
    if (startsAtApplication_) return KSRef<KSObject>::retain(application);
    return PVValueForKey(controller, static_cast<const KSString*>(keyComponents_->objectAtIndex(0)));
}

KSRef<KSObject> PVKeyValueAssociation::valueWithComponentControllerApplication(KSObject* controller,
                                                                              KSObject* application) const {
    if (!keyComponents_) return nullptr;
    KSRef<KSObject> current = startObject(controller, application);
    // The loop stops as soon as a step yields none, so a broken path reads as none without error.
    for (size_t i = 1, n = keyComponents_->count(); i < n && current; ++i)
        current = PVValueForKey(current.get(), static_cast<const KSString*>(keyComponents_->objectAtIndex(i)));
    return current;
}

void PVKeyValueAssociation::setValueWithComponentControllerApplication(KSObject* value, KSObject* controller,
                                                                       KSObject* application) const {
    if (!keyComponents_) return;
    size_t n = keyComponents_->count();
    auto* last = static_cast<const KSString*>(keyComponents_->objectAtIndex(n - 1));
    // A one-key path is assigned directly on its owner. For "name" that is the controller; for a
    // bare "PVApp" the key "PVApp" is set on the application.
    if (n == 1) {
        PVTakeValueForKey(startsAtApplication_ ? application : controller, value, last);
        return;
    }
    KSRef<KSObject> target = startObject(controller, application);
    // The walk stops one key short of the end to reach the owner of the last key. For
    // "person.address.city" it starts at controller.person, reads address at i = 1 and stops, and
    // city is then set on that address.
    for (size_t i = 1; i + 1 < n && target; ++i)
        target = PVValueForKey(target.get(), static_cast<const KSString*>(keyComponents_->objectAtIndex(i)));
    // A missing intermediate object means nothing is assigned, without error.
    if (!target) return;
    PVTakeValueForKey(target.get(), value, last);
}

KSRef<KSString> PVKeyValueAssociation::description() const {
    return KSString::format("<%@ 0x%x key = %@>", KSStr(className()), identity(this), keyPath());
}

bool PVKeyValueAssociation::isEqual(const KSObject* other) const {
    auto* o = ks_cast<const PVKeyValueAssociation>(other);
    // An association without components equals nothing, not even another one without components.
    return o && keyComponents_ && o->keyComponents_ && keyComponents_->isEqual(o->keyComponents_.get());
}

size_t PVKeyValueAssociation::hash() const { return keyComponents_ ? keyComponents_->hash() : 0; }

void PVKeyValueAssociation::registerClass(KSClassBuilder<PVKeyValueAssociation>& c) {
    c.method("initWithKey:", +[](PVKeyValueAssociation* self, const KSString* key) {
        self->initWithKey(key);
        return KSRef<PVKeyValueAssociation>::retain(self);
    });
    c.method("keyComponents", +[](PVKeyValueAssociation* self) { return KSRef<KSArray>::retain(self->keyComponents()); });
    c.method("keyPath", &PVKeyValueAssociation::keyPath);
}

// A number or a string gives its own intValue. For anything else "intValue" is sent by message,
// and only a KSNumber answer is used; any other answer counts as 0.
int PVIntegerValueOf(KSObject* value) {
    if (!value) return 0;
    if (auto* n = ks_cast<KSNumber>(value)) return n->intValue();
    if (auto* s = ks_cast<KSString>(value)) return s->intValue();
    KSRef<KSObject> answer = value->perform(KSSelectorFromString("intValue"));
    if (auto* n = ks_cast<KSNumber>(answer.get())) return n->intValue();
    return 0;
}
