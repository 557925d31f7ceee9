#pragma once
// Key-value coding: reading and writing the properties of any object by name.
//
// A property is reached through an accessor method or directly through an instance variable,
// both as the class registered them with the object model (KSClassBuilder). For each class and
// key the way in is worked out once and kept as a binding object in one of two process-wide
// caches (get and set). Lookup order, for key "title":
//   read:  a method "title" (no parameters, result of a supported type); else an instance
//          variable "title" of a supported type; else a plain binding that yields none.
//   write: a method "setTitle:" (one parameter of a supported type); else a writable instance
//          variable "title" of a supported type; else a plain binding whose writes fail.
// A method that exists but does not fit (wrong arity or type) means "no binding" and the
// instance variable is not tried; "no binding" is not cached, so such keys are worked out
// again at every access.
//
// Supported type codes: @ c C s S i I l L f d (and the 64-bit q Q that C++ size types take).
// Scalars are read as KSNumbers made from their own code and written through the value's
// conversion accessor (charValue for both 8-bit codes, shortValue, unsignedShortValue,
// intValue, unsignedIntValue, longValue, unsignedLongValue, floatValue, doubleValue), so a
// string assigned to an int property is read like C's atoi and "300" stored into a signed
// 8-bit property becomes 44. The null object and none write as zero.
//
// "On every object": the bulk operations valuesForKeys: and takeValuesFromDictionary: are
// registered as methods of KSObject (a category installed by registering _PVGetBinding), and
// dictionaries register their own. The functions below are the C++ entry points; the
// dispatching ones honour a class's own registered method, so a class overrides an operation
// by registering a method with the same selector.
//
// Single-key forms (valueForKey:, takeValue:forKey:) belong to the component controller and
// the application, which register them; PVValueForKeyDefault / PVTakeValueForKeyDefault are
// the bodies they use. PVValueForKey / PVTakeValueForKey are what associations use on any
// object: the object's own valueForKey: / takeValue:forKey: when it answers one, else the bulk
// operations.

#include "foundation/Foundation.h"

// ---- bindings ------------------------------------------------------------------------------

// Reading conversion: the raw value of the property (of the binding's code) as an object.
using PVKeyValueGetConversion = KSRef<KSObject> (*)(KSValue& raw);
// Writing conversion: an object (none for a missing value) as a value of the binding's code.
using PVKeyValueSetConversion = KSValue (*)(KSObject* value, char code);

class _PVGetBinding : public KSObject {
    KS_DECLARE_CLASS(_PVGetBinding, KSObject)
public:
    _PVGetBinding() = default;
    // "getValueFromObject:" — none: the class has no such property.
    virtual KSRef<KSObject> getValueFromObject(KSObject* object) const;
    // The same, calling straight through when the property answers an object as it is.
    KSRef<KSObject> valueFromObject(KSObject* object) const {
        if (methodObject_) return methodObject_(*method_, object);
        if (ivarObject_) return ivarObject_(*ivar_, object);
        return getValueFromObject(object);
    }
    // Registering this class installs key-value coding on every object (see above).
    static void registerClass(KSClassBuilder<_PVGetBinding>& c);

protected:
    _PVGetBinding(const KSMethod* method, const KSIvar* ivar)
        : method_(method),
          ivar_(ivar),
          methodObject_(method ? method->objectGetter() : nullptr),
          ivarObject_(ivar ? ivar->objectGetter() : nullptr) {}
    const KSMethod* method_ = nullptr;
    const KSIvar* ivar_ = nullptr;

private:
    KSMethod::ObjectGetter methodObject_ = nullptr;
    KSIvar::ObjectGetter ivarObject_ = nullptr;
};

class _PVIvarGetBinding : public _PVGetBinding {
    KS_DECLARE_CLASS(_PVIvarGetBinding, _PVGetBinding)
public:
    _PVIvarGetBinding() = default;
    _PVIvarGetBinding(const KSIvar* ivar, PVKeyValueGetConversion get) : _PVGetBinding(nullptr, ivar), get_(get) {}
    KSRef<KSObject> getValueFromObject(KSObject* object) const override;
    const KSIvar* ivar() const { return ivar_; }

private:
    PVKeyValueGetConversion get_ = nullptr;
};

class _PVSelectorGetBinding : public _PVGetBinding {
    KS_DECLARE_CLASS(_PVSelectorGetBinding, _PVGetBinding)
public:
    _PVSelectorGetBinding() = default;
    _PVSelectorGetBinding(const KSMethod* method, PVKeyValueGetConversion get)
        : _PVGetBinding(method, nullptr), getSel_(method->selector()), get_(get) {}
    KSRef<KSObject> getValueFromObject(KSObject* object) const override;
    KSSelector getSel() const { return getSel_; }
    const KSMethod* getMethod() const { return method_; }

private:
    KSSelector getSel_ = nullptr;
    PVKeyValueGetConversion get_ = nullptr;
};

class _PVSetBinding : public KSObject {
    KS_DECLARE_CLASS(_PVSetBinding, KSObject)
public:
    _PVSetBinding() = default;
    // "putValue:inObject:" — false: the class has no such property.
    virtual bool putValueInObject(KSObject* value, KSObject* object) const;
};

class _PVIvarSetBinding : public _PVSetBinding {
    KS_DECLARE_CLASS(_PVIvarSetBinding, _PVSetBinding)
public:
    _PVIvarSetBinding() = default;
    _PVIvarSetBinding(const KSIvar* ivar, PVKeyValueSetConversion set) : ivar_(ivar), set_(set) {}
    bool putValueInObject(KSObject* value, KSObject* object) const override;
    const KSIvar* ivar() const { return ivar_; }

private:
    const KSIvar* ivar_ = nullptr;
    PVKeyValueSetConversion set_ = nullptr;
};

class _PVSelectorSetBinding : public _PVSetBinding {
    KS_DECLARE_CLASS(_PVSelectorSetBinding, _PVSetBinding)
public:
    _PVSelectorSetBinding() = default;
    _PVSelectorSetBinding(const KSMethod* method, PVKeyValueSetConversion set)
        : setSel_(method->selector()), setMethod_(method), set_(set) {}
    bool putValueInObject(KSObject* value, KSObject* object) const override;
    KSSelector setSel() const { return setSel_; }
    const KSMethod* setMethod() const { return setMethod_; }

private:
    KSSelector setSel_ = nullptr;
    const KSMethod* setMethod_ = nullptr;
    PVKeyValueSetConversion set_ = nullptr;
};

// ---- binding caches ------------------------------------------------------------------------

// The cached binding for the class and key, worked out and cached on a miss; none when the
// class has a property of that name that cannot be reached (not cached).
KSRef<_PVGetBinding> PVGetBindingForKey(KSClass* cls, const KSString* key);
KSRef<_PVSetBinding> PVSetBindingForKey(KSClass* cls, const KSString* key);
// "-flushKeyBindings": forgets the bindings of this class only (subclasses keep theirs).
void PVFlushKeyBindingsOfClass(const KSClass* cls);
// "+flushKeyBindings": forgets every binding.
void PVFlushAllKeyBindings();
// Number of cached bindings (get and set) for a class; for tests and diagnostics.
size_t PVCachedKeyBindingCount(const KSClass* cls);

// ---- bulk operations -----------------------------------------------------------------------

// What KSObject answers to "valuesForKeys:" / "takeValuesFromDictionary:" (dictionaries
// answer their own, see below). Keys without a binding or a value are left out of the result;
// the write answers true when every key could be assigned.
KSRef<KSDictionary> PVObjectValuesForKeys(KSObject* object, const KSArray* keys);
bool PVObjectTakeValuesFromDictionary(KSObject* object, const KSDictionary* values);
// What dictionaries answer: the entries for the keys they hold; an immutable dictionary
// refuses every write (false), a mutable one adds all entries as they are (true).
KSRef<KSDictionary> PVDictionaryValuesForKeys(const KSDictionary* dictionary, const KSArray* keys);
bool PVDictionaryTakeValuesFromDictionary(KSDictionary* dictionary, const KSDictionary* values);

// Dispatching forms: the receiver's own registered method when it has one, else the above.
KSRef<KSDictionary> PVValuesForKeys(KSObject* object, const KSArray* keys);
bool PVTakeValuesFromDictionary(KSObject* object, const KSDictionary* values);

// ---- single-key forms ----------------------------------------------------------------------

// The bodies of valueForKey: / takeValue:forKey: as the controller and the application
// offer them. No key raises KSInvalidArgumentException "%@ (0x%x) nil key in valueForKey:" /
// "%@ (0x%x) nil key in '-takeValue:ForKey:'."; the null object reads as none, none writes
// as the null object.
KSRef<KSObject> PVValueForKeyDefault(KSObject* self, const KSString* key);
void PVTakeValueForKeyDefault(KSObject* self, KSObject* value, const KSString* key);

// One key of any object: its own "valueForKey:" / "takeValue:forKey:" when it answers them,
// else the bulk operations (a null object in the answer reads as none; a missing value is
// written as the null object).
KSRef<KSObject> PVValueForKey(KSObject* object, const KSString* key);
void PVTakeValueForKey(KSObject* object, KSObject* value, const KSString* key);

// "unableToSetNullForKey:" — raises KSInternalInconsistencyException.
[[noreturn]] void PVUnableToSetNullForKey(const KSObject* object, const KSString* key);

// "+[PVNull isNull:]": whether the object is the null object itself (none is not).
inline bool PVIsNull(const KSObject* object) { return object != nullptr && object == PVNull::null(); }

// ---- string number accessors ----------------------------------------------------------------
// What a string answers when it is assigned to a scalar property: the string's intValue cut
// to the width (charValue, unsignedCharValue, shortValue, unsignedShortValue), the intValue
// itself (longValue, unsignedIntValue, unsignedLongValue), or its single-precision floatValue
// widened (doubleValue).
signed char PVStringCharValue(const KSString* s);
unsigned char PVStringUnsignedCharValue(const KSString* s);
short PVStringShortValue(const KSString* s);
unsigned short PVStringUnsignedShortValue(const KSString* s);
KSLong PVStringLongValue(const KSString* s);
unsigned PVStringUnsignedIntValue(const KSString* s);
KSULong PVStringUnsignedLongValue(const KSString* s);
double PVStringDoubleValue(const KSString* s);
