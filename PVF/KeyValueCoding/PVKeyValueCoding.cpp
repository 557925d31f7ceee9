#include "PVF/KeyValueCoding/PVKeyValueCoding.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>


KS_DEFINE_CLASS(_PVGetBinding)
KS_DEFINE_CLASS(_PVIvarGetBinding)
KS_DEFINE_CLASS(_PVSelectorGetBinding)
KS_DEFINE_CLASS(_PVSetBinding)
KS_DEFINE_CLASS(_PVIvarSetBinding)
KS_DEFINE_CLASS(_PVSelectorSetBinding)

namespace {

KSSelector selValueForKey() {
    static KSSelector s = KSSelectorFromString("valueForKey:");
    return s;
}
KSSelector selTakeValueForKey() {
    static KSSelector s = KSSelectorFromString("takeValue:forKey:");
    return s;
}
KSSelector selValuesForKeys() {
    static KSSelector s = KSSelectorFromString("valuesForKeys:");
    return s;
}
KSSelector selTakeValuesFromDictionary() {
    static KSSelector s = KSSelectorFromString("takeValuesFromDictionary:");
    return s;
}

// The methods the category installs; a receiver whose lookup finds one of these (or nothing)
// takes the direct C++ path.
const KSMethod* gObjectValuesForKeys = nullptr;
const KSMethod* gObjectTakeValues = nullptr;
const KSMethod* gDictionaryValuesForKeys = nullptr;
const KSMethod* gDictionaryTakeValues = nullptr;

bool isSupportedCode(char code) {
    switch (code) {
    case '@': case 'c': case 'C': case 's': case 'S': case 'i': case 'I':
    case 'l': case 'L': case 'f': case 'd': case 'q': case 'Q':
        return true;
    default:
        return false;
    }
}

// ---- reading conversions -------------------------------------------------------------------

// Inline read: the value keeps its own reference until the binding returns.
KSRef<KSObject> getObject(KSValue& v) { return KSRef<KSObject>(v.object()); }
KSRef<KSObject> getChar(KSValue& v) { return KSNumber::numberWithChar(static_cast<signed char>(v.integerValue())); }
KSRef<KSObject> getUnsignedChar(KSValue& v) {
    return KSNumber::numberWithUnsignedChar(static_cast<unsigned char>(v.integerValue()));
}
KSRef<KSObject> getShort(KSValue& v) { return KSNumber::numberWithShort(static_cast<short>(v.integerValue())); }
KSRef<KSObject> getUnsignedShort(KSValue& v) {
    return KSNumber::numberWithUnsignedShort(static_cast<unsigned short>(v.integerValue()));
}
KSRef<KSObject> getInt(KSValue& v) { return KSNumber::numberWithInt(static_cast<int>(v.integerValue())); }
KSRef<KSObject> getUnsignedInt(KSValue& v) { return KSNumber::numberWithUnsignedInt(static_cast<unsigned>(v.integerValue())); }
KSRef<KSObject> getLong(KSValue& v) { return KSNumber::numberWithLong(static_cast<KSLong>(v.integerValue())); }
KSRef<KSObject> getUnsignedLong(KSValue& v) {
    return KSNumber::numberWithUnsignedLong(static_cast<KSULong>(v.integerValue()));
}
KSRef<KSObject> getFloat(KSValue& v) { return KSNumber::numberWithFloat(static_cast<float>(v.doubleValue())); }
KSRef<KSObject> getDouble(KSValue& v) { return KSNumber::numberWithDouble(v.doubleValue()); }
KSRef<KSObject> getWide(KSValue& v) { return v.toObject(); }

PVKeyValueGetConversion getConversionFor(char code) {
    switch (code) {
    case '@': return &getObject;
    case 'c': return &getChar;
    case 'C': return &getUnsignedChar;
    case 's': return &getShort;
    case 'S': return &getUnsignedShort;
    case 'i': return &getInt;
    case 'I': return &getUnsignedInt;
    case 'l': return &getLong;
    case 'L': return &getUnsignedLong;
    case 'f': return &getFloat;
    case 'd': return &getDouble;
    default: return &getWide;
    }
}

// ---- writing conversions -------------------------------------------------------------------

KSValue setObject(KSObject* value, char) { return KSValue(value); }

// The conversion accessor the type table names for each code (both 8-bit codes use charValue).
const char* accessorFor(char code) {
    switch (code) {
    case 'c': case 'C': return "charValue";
    case 's': return "shortValue";
    case 'S': return "unsignedShortValue";
    case 'i': return "intValue";
    case 'I': return "unsignedIntValue";
    case 'l': return "longValue";
    case 'L': return "unsignedLongValue";
    case 'f': return "floatValue";
    case 'd': return "doubleValue";
    case 'q': return "longLongValue";
    default: return "unsignedLongLongValue";
    }
}

KSValue setScalar(KSObject* value, char code) {
    if (!value) return KSValue::zero(code);
    if (const auto* n = dynamic_cast<const KSNumber*>(value)) {
        switch (code) {
        case 'c': case 'C': return KSValue::integer(code, n->charValue());
        case 's': return KSValue::integer(code, n->shortValue());
        case 'S': return KSValue::integer(code, n->unsignedShortValue());
        case 'i': return KSValue::integer(code, n->intValue());
        case 'I': return KSValue::integer(code, n->unsignedIntValue());
        case 'l': return KSValue::integer(code, n->longValue());
        case 'L': return KSValue::integer(code, n->unsignedLongValue());
        case 'f': return KSValue::floating(code, n->floatValue());
        case 'd': return KSValue::floating(code, n->doubleValue());
        default: return KSValue(value).convertedTo(code);
        }
    }
    if (const KSString* s = KSString::asString(value)) {
        switch (code) {
        case 'c': case 'C': return KSValue::integer(code, PVStringCharValue(s));
        case 's': return KSValue::integer(code, PVStringShortValue(s));
        case 'S': return KSValue::integer(code, PVStringUnsignedShortValue(s));
        case 'i': return KSValue::integer(code, s->intValue());
        case 'I': return KSValue::integer(code, PVStringUnsignedIntValue(s));
        case 'l': return KSValue::integer(code, PVStringLongValue(s));
        case 'L': return KSValue::integer(code, PVStringUnsignedLongValue(s));
        case 'f': return KSValue::floating(code, s->floatValue());
        case 'd': return KSValue::floating(code, PVStringDoubleValue(s));
        default: return KSValue::integer(code, s->longLongValue());
        }
    }
    // Any other object must answer the accessor itself; one that does not raises the object
    // model's unrecognised-message error, which is not caught here.
    KSRef<KSObject> converted = value->perform(KSSelectorFromString(accessorFor(code)));
    return KSValue(converted).convertedTo(code);
}

PVKeyValueSetConversion setConversionFor(char code) { return code == '@' ? &setObject : &setScalar; }

// ---- caches ------------------------------------------------------------------------------

// Key -> binding table of one class. Keys are usually the same string objects again and
// again (an association keeps its keys), so a slot is first matched by identity and only then
// by hash and characters. Open addressing with a power-of-two size: one probe for most hits.
template <class B>
class BindingTable {
public:
    B* find(const KSString* key, size_t h) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.key) return nullptr;
            if (s.key.get() == key) {
                lastKey_ = key;
                lastBinding_ = s.binding.get();
                return lastBinding_;
            }
            if (s.hash == h && s.key->view() == key->view()) return s.binding.get();
        }
    }
    // The same, answering at once for the table's own key object found last: a page reads
    // the same keys again and again. The table holds that key, and a key it holds never
    // changes, so its address cannot come to stand for another key.
    B* find(const KSString* key) const {
        if (key == lastKey_) return lastBinding_;
        return find(key, key->hash());
    }
    void insert(KSRef<KSString> key, size_t h, KSRef<B> binding) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        place(Slot{std::move(key), h, std::move(binding)});
        ++count_;
    }
    size_t size() const { return count_; }

    // How the class answers the operations, worked out with the table (and forgotten with it):
    // -1 not yet; 0 the bindings of this table; 1 a dictionary; 2 its own bulk method.
    signed char kind = -1;
    // The class has its own single-key method (valueForKey: or takeValue:forKey:).
    bool ownSingleKey = false;
    // Classified as reading through this table's bindings with no single-key method of its own
    // (never set for class objects, which are asked each time).
    bool readsThroughBindings = false;

private:
    struct Slot {
        KSRef<KSString> key;
        size_t hash = 0;
        KSRef<B> binding;
    };
    void place(Slot&& slot) {
        for (size_t i = slot.hash & mask_;; i = (i + 1) & mask_) {
            if (!slots_[i].key) {
                slots_[i] = std::move(slot);
                return;
            }
        }
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.empty() ? 8 : old.size() * 2);
        mask_ = slots_.size() - 1;
        for (Slot& s : old)
            if (s.key) place(std::move(s));
    }
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t count_ = 0;
    mutable const KSString* lastKey_ = nullptr;
    mutable B* lastBinding_ = nullptr;
};

template <class B>
class BindingCache {
public:
    using Map = BindingTable<B>;

    Map& mapFor(const KSClass* cls) {
        for (const Recent& r : recent_)
            if (r.cls == cls) return *r.map;
        Map& m = byClass_[cls];
        recent_[nextRecent_] = {cls, &m};
        nextRecent_ = (nextRecent_ + 1) % kRecent;
        return m;
    }
    void flush(const KSClass* cls) {
        forgetRecent();
        byClass_.erase(cls);
    }
    void flushAll() {
        forgetRecent();
        byClass_.clear();
    }
    size_t count(const KSClass* cls) const {
        auto it = byClass_.find(cls);
        return it == byClass_.end() ? 0 : it->second.size();
    }

private:
    // Classes live for the whole process, so their pointers identify them as well as their
    // (unique) names do, without building a name string per access. Node-based, so a table's
    // address stays valid while others are added.
    std::unordered_map<const KSClass*, Map> byClass_;
    // The tables used last (replaced in turn): a page and its components' controllers take
    // turns, so one remembered class is not enough.
    struct Recent {
        const KSClass* cls = nullptr;
        Map* map = nullptr;
    };
    static constexpr size_t kRecent = 4;
    Recent recent_[kRecent];
    size_t nextRecent_ = 0;
    void forgetRecent() {
        for (Recent& r : recent_) r = Recent();
    }
};

// Made on first use and never destroyed: bindings may still be read while the process ends.
BindingCache<_PVGetBinding>& getCache() {
    static auto* cache = new BindingCache<_PVGetBinding>();
    return *cache;
}
BindingCache<_PVSetBinding>& setCache() {
    static auto* cache = new BindingCache<_PVSetBinding>();
    return *cache;
}

// The key to keep in a table: the caller's own string when it cannot change (so later look-ups
// with the same object match by identity), else an immutable copy.
KSRef<KSString> immutableKey(const KSString* key) {
    if (!key->isKindOfClass(KSMutableString::staticClass())) return KSRef<KSString>(const_cast<KSString*>(key));
    KSRef<KSObject> c = key->copy();
    return KSRef<KSString>(static_cast<KSString*>(c.get()));
}

KSRef<_PVGetBinding> findGetBinding(const KSClass* cls, const KSString* key) {
    std::string name = key->UTF8String();
    if (KSSelector sel = KSSelectorLookup(name)) {
        if (const KSMethod* m = cls->instanceMethodForSelector(sel)) {
            // A method of that name decides alone: if it does not fit, the variable is not tried.
            if (m->numberOfParameters() == 0 && !m->isVariadic() && isSupportedCode(m->returnType()))
                return KSMake<_PVSelectorGetBinding>(m, getConversionFor(m->returnType()));
            return nullptr;
        }
    }
    if (const KSIvar* iv = cls->instanceVariable(name)) {
        if (isSupportedCode(iv->type())) return KSMake<_PVIvarGetBinding>(iv, getConversionFor(iv->type()));
        return nullptr;
    }
    return KSMake<_PVGetBinding>();
}

KSRef<_PVSetBinding> findSetBinding(const KSClass* cls, const KSString* key) {
    std::string name = key->UTF8String();
    std::string setter = "set";
    if (!name.empty()) {
        char first = name[0];
        setter.push_back(first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first);
        setter.append(name, 1, std::string::npos);
    }
    setter.push_back(':');
    if (KSSelector sel = KSSelectorLookup(setter)) {
        if (const KSMethod* m = cls->instanceMethodForSelector(sel)) {
            if (m->numberOfParameters() == 1 && !m->isVariadic() && isSupportedCode(m->parameterType(0)))
                return KSMake<_PVSelectorSetBinding>(m, setConversionFor(m->parameterType(0)));
            return nullptr;
        }
    }
    if (const KSIvar* iv = cls->instanceVariable(name)) {
        if (isSupportedCode(iv->type()) && iv->isWritable())
            return KSMake<_PVIvarSetBinding>(iv, setConversionFor(iv->type()));
        return nullptr;
    }
    return KSMake<_PVSetBinding>();
}

bool isDictionary(const KSObject* o) { return o->isKindOfClass(KSDictionary::staticClass()); }

// The receiver's own registered bulk operation, when it overrides the ones installed here.
const KSMethod* overridingMethod(const KSObject* o, KSSelector sel, const KSMethod* objectDefault,
                                 const KSMethod* dictionaryDefault) {
    const KSMethod* m = o->methodForSelector(sel);
    return (m == objectDefault || m == dictionaryDefault) ? nullptr : m;
}

KSRef<KSArray> oneKeyArray(const KSString* key) {
    return KSArray::arrayWithObjects({KSRef<KSObject>(const_cast<KSString*>(key))});
}

// The receiver's method for a selector: its class's instance method, or for a class object
// its class methods (one probe, without the virtual calls of the general lookup).
const KSMethod* methodOf(const KSObject* object, const KSClass* cls, KSSelector sel) {
    return cls == KSClass::staticClass() ? object->methodForSelector(sel) : cls->instanceMethodForSelector(sel);
}

enum : signed char { kPlain = 0, kDictionary = 1, kOwnBulk = 2 };

// Works out, once per class, which of the paths below a receiver of the class takes.
template <class B>
void classify(BindingTable<B>& table, const KSClass* cls, KSSelector single, KSSelector bulk,
              const KSMethod* objectDefault, const KSMethod* dictionaryDefault) {
    const KSMethod* own = cls->instanceMethodForSelector(single);
    table.ownSingleKey = own != nullptr;
    const KSMethod* m = cls->instanceMethodForSelector(bulk);
    if (m && m != objectDefault && m != dictionaryDefault)
        table.kind = kOwnBulk;
    else if (m == dictionaryDefault || (!m && cls->isSubclassOfClass(KSDictionary::staticClass())))
        table.kind = kDictionary;
    else
        table.kind = kPlain;
    table.readsThroughBindings = table.kind == kPlain && !own && cls != KSClass::staticClass();
}

// One key read through the bulk operation, without building the list and the dictionary
// when the receiver uses the operations installed here.
KSRef<KSObject> valueForKeyThroughBulk(KSObject* object, KSClass* cls, const KSString* key) {
    KSRef<KSObject> value;
    const KSMethod* m = methodOf(object, cls, selValuesForKeys());
    if (m && m != gObjectValuesForKeys && m != gDictionaryValuesForKeys) {
        KSRef<KSDictionary> answer =
            ks_cast<KSDictionary>(object->perform(selValuesForKeys(), oneKeyArray(key).get()));
        if (answer) value = answer->objectForKey(key);
    } else if (m == gDictionaryValuesForKeys || (!m && cls->isSubclassOfClass(KSDictionary::staticClass()))) {
        value = static_cast<KSDictionary*>(object)->objectForKey(key);
    } else if (KSRef<_PVGetBinding> b = PVGetBindingForKey(cls, key)) {
        value = b->valueFromObject(object);
    }
    if (PVIsNull(value.get())) return nullptr;
    return value;
}

void takeValueForKeyThroughBulk(KSObject* object, KSObject* value, const KSString* key) {
    KSObject* v = value ? value : PVNull::null();
    if (overridingMethod(object, selTakeValuesFromDictionary(), gObjectTakeValues, gDictionaryTakeValues) ||
        isDictionary(object)) {
        auto d = KSMutableDictionary::dictionary();
        d->setObjectForKey(KSRef<KSObject>(v), key);
        PVTakeValuesFromDictionary(object, d.get());
        return;
    }
    if (KSRef<_PVSetBinding> b = PVSetBindingForKey(object->ksClass(), key)) b->putValueInObject(v, object);
}

}  // namespace

// ---- bindings ------------------------------------------------------------------------------

KSRef<KSObject> _PVGetBinding::getValueFromObject(KSObject*) const { return nullptr; }

KSRef<KSObject> _PVIvarGetBinding::getValueFromObject(KSObject* object) const {
    KSValue raw;
    ivar_->getUnchecked(object, raw);
    return get_(raw);
}

KSRef<KSObject> _PVSelectorGetBinding::getValueFromObject(KSObject* object) const {
    KSValue raw;
    method_->invoke(object, nullptr, 0, raw);
    return get_(raw);
}

bool _PVSetBinding::putValueInObject(KSObject*, KSObject*) const { return false; }

bool _PVIvarSetBinding::putValueInObject(KSObject* value, KSObject* object) const {
    if (PVIsNull(value)) value = nullptr;
    KSValue v = set_(value, ivar_->type());
    ivar_->setUnchecked(object, v);
    return true;
}

bool _PVSelectorSetBinding::putValueInObject(KSObject* value, KSObject* object) const {
    if (PVIsNull(value)) value = nullptr;
    KSValue v = set_(value, setMethod_->parameterType(0));
    KSValue result;
    setMethod_->invoke(object, &v, 1, result);
    return true;
}

void _PVGetBinding::registerClass(KSClassBuilder<_PVGetBinding>&) {
    KSClass* objectClass = KSObject::staticClass();
    KSClassBuilder<KSObject> o(objectClass);
    o.method("valuesForKeys:", +[](KSObject* self, const KSArray* keys) { return PVObjectValuesForKeys(self, keys); });
    o.method("takeValuesFromDictionary:",
             +[](KSObject* self, const KSDictionary* values) { return PVObjectTakeValuesFromDictionary(self, values); });
    o.method("unableToSetNullForKey:", +[](KSObject* self, const KSString* key) { PVUnableToSetNullForKey(self, key); });
    o.method("flushKeyBindings", +[](KSObject* self) { PVFlushKeyBindingsOfClass(self->ksClass()); });
    o.classMethod("flushKeyBindings", +[]() { PVFlushAllKeyBindings(); });
    gObjectValuesForKeys = objectClass->instanceMethodForSelector(selValuesForKeys());
    gObjectTakeValues = objectClass->instanceMethodForSelector(selTakeValuesFromDictionary());

    KSClass* dictionaryClass = KSDictionary::staticClass();
    KSClassBuilder<KSDictionary> d(dictionaryClass);
    d.method("valuesForKeys:",
             +[](KSDictionary* self, const KSArray* keys) { return PVDictionaryValuesForKeys(self, keys); });
    d.method("takeValuesFromDictionary:", +[](KSDictionary* self, const KSDictionary* values) {
        return PVDictionaryTakeValuesFromDictionary(self, values);
    });
    gDictionaryValuesForKeys = dictionaryClass->instanceMethodForSelector(selValuesForKeys());
    gDictionaryTakeValues = dictionaryClass->instanceMethodForSelector(selTakeValuesFromDictionary());

    // "+null" and "+isNull:" of the null object's class.
    KSClass* nullClass = PVNull::staticClass();
    KSClassBuilder<PVNull> n(nullClass);
    if (!nullClass->classMethodForSelector(KSSelectorFromString("null")))
        n.classMethod("null", +[]() { return KSRef<PVNull>(PVNull::null()); });
    if (!nullClass->classMethodForSelector(KSSelectorFromString("isNull:")))
        n.classMethod("isNull:", +[](const KSObject* o) { return PVIsNull(o); });

    // The string number accessors, where the string class does not answer them already.
    KSClass* stringClass = KSString::staticClass();
    KSClassBuilder<KSString> s(stringClass);
    auto add = [&](const char* name, auto fn) {
        if (!stringClass->instanceMethodForSelector(KSSelectorFromString(name))) s.method(name, fn);
    };
    add("charValue", +[](KSString* self) { return PVStringCharValue(self); });
    add("unsignedCharValue", +[](KSString* self) { return PVStringUnsignedCharValue(self); });
    add("shortValue", +[](KSString* self) { return PVStringShortValue(self); });
    add("unsignedShortValue", +[](KSString* self) { return PVStringUnsignedShortValue(self); });
    add("intValue", +[](KSString* self) { return self->intValue(); });
    add("unsignedIntValue", +[](KSString* self) { return PVStringUnsignedIntValue(self); });
    if (!stringClass->instanceMethodForSelector(KSSelectorFromString("longValue")))
        s.method("longValue", +[](KSString* self) { return PVStringLongValue(self); }, "l@:");
    if (!stringClass->instanceMethodForSelector(KSSelectorFromString("unsignedLongValue")))
        s.method("unsignedLongValue", +[](KSString* self) { return PVStringUnsignedLongValue(self); }, "L@:");
    add("floatValue", +[](KSString* self) { return self->floatValue(); });
    add("doubleValue", +[](KSString* self) { return PVStringDoubleValue(self); });
}

// ---- caches ------------------------------------------------------------------------------

KSRef<_PVGetBinding> PVGetBindingForKey(KSClass* cls, const KSString* key) {
    if (!cls || !key) return nullptr;
    size_t h = key->hash();
    auto& map = getCache().mapFor(cls);
    if (_PVGetBinding* hit = map.find(key, h)) return KSRef<_PVGetBinding>(hit);
    KSRef<_PVGetBinding> b = findGetBinding(cls, key);
    if (b) getCache().mapFor(cls).insert(immutableKey(key), h, b);
    return b;
}

KSRef<_PVSetBinding> PVSetBindingForKey(KSClass* cls, const KSString* key) {
    if (!cls || !key) return nullptr;
    size_t h = key->hash();
    auto& map = setCache().mapFor(cls);
    if (_PVSetBinding* hit = map.find(key, h)) return KSRef<_PVSetBinding>(hit);
    KSRef<_PVSetBinding> b = findSetBinding(cls, key);
    if (b) setCache().mapFor(cls).insert(immutableKey(key), h, b);
    return b;
}

void PVFlushKeyBindingsOfClass(const KSClass* cls) {
    getCache().flush(cls);
    setCache().flush(cls);
}

void PVFlushAllKeyBindings() {
    getCache().flushAll();
    setCache().flushAll();
}

size_t PVCachedKeyBindingCount(const KSClass* cls) { return getCache().count(cls) + setCache().count(cls); }

// ---- bulk operations -----------------------------------------------------------------------

KSRef<KSDictionary> PVObjectValuesForKeys(KSObject* object, const KSArray* keys) {
    auto result = KSMutableDictionary::dictionary();
    if (!object || !keys) return result;
    KSClass* cls = object->ksClass();
    for (size_t i = 0, n = keys->count(); i < n; ++i) {
        const KSString* key = KSString::asString(keys->objectAtIndex(i));
        if (!key) continue;
        KSRef<_PVGetBinding> b = PVGetBindingForKey(cls, key);
        if (!b) continue;
        KSRef<KSObject> value = b->valueFromObject(object);
        if (value) result->setObjectForKey(std::move(value), key);
    }
    return result;
}

bool PVObjectTakeValuesFromDictionary(KSObject* object, const KSDictionary* values) {
    if (!object || !values) return true;
    bool ok = true;
    KSClass* cls = object->ksClass();
    // Every key is attempted, whatever happened to the ones before it.
    values->forEach([&](KSObject* k, KSObject* value) {
        const KSString* key = KSString::asString(k);
        KSRef<_PVSetBinding> b = key ? PVSetBindingForKey(cls, key) : nullptr;
        if (!b || !b->putValueInObject(value, object)) ok = false;
    });
    return ok;
}

KSRef<KSDictionary> PVDictionaryValuesForKeys(const KSDictionary* dictionary, const KSArray* keys) {
    auto result = KSMutableDictionary::dictionary();
    if (!dictionary || !keys) return result;
    for (size_t i = 0, n = keys->count(); i < n; ++i) {
        KSObject* key = keys->objectAtIndex(i);
        if (KSObject* value = dictionary->objectForKey(key)) result->setObjectForKey(KSRef<KSObject>(value), key);
    }
    return result;
}

bool PVDictionaryTakeValuesFromDictionary(KSDictionary* dictionary, const KSDictionary* values) {
    auto* mutableDictionary = ks_cast<KSMutableDictionary>(dictionary);
    if (!mutableDictionary) return false;
    if (values) mutableDictionary->addEntriesFromDictionary(values);
    return true;
}

KSRef<KSDictionary> PVValuesForKeys(KSObject* object, const KSArray* keys) {
    if (!object) return KSMutableDictionary::dictionary();
    if (overridingMethod(object, selValuesForKeys(), gObjectValuesForKeys, gDictionaryValuesForKeys)) {
        KSRef<KSDictionary> answer =
            ks_cast<KSDictionary>(object->perform(selValuesForKeys(), const_cast<KSArray*>(keys)));
        return answer ? answer : KSMutableDictionary::dictionary();
    }
    if (isDictionary(object)) return PVDictionaryValuesForKeys(static_cast<KSDictionary*>(object), keys);
    return PVObjectValuesForKeys(object, keys);
}

bool PVTakeValuesFromDictionary(KSObject* object, const KSDictionary* values) {
    if (!object) return false;
    if (overridingMethod(object, selTakeValuesFromDictionary(), gObjectTakeValues, gDictionaryTakeValues)) {
        KSRef<KSObject> answer = object->perform(selTakeValuesFromDictionary(), const_cast<KSDictionary*>(values));
        auto* n = ks_cast<KSNumber>(answer.get());
        return n && n->boolValue();
    }
    if (isDictionary(object)) return PVDictionaryTakeValuesFromDictionary(static_cast<KSDictionary*>(object), values);
    return PVObjectTakeValuesFromDictionary(object, values);
}

// ---- single-key forms ----------------------------------------------------------------------

namespace {
// One key read through the bindings, for a class whose table says it uses them.
[[gnu::always_inline]] inline KSRef<KSObject> valueThroughBindings(BindingTable<_PVGetBinding>& table, KSObject* object, KSClass* cls,
                                     const KSString* key) {
    KSRef<_PVGetBinding> binding(table.find(key));
    if (!binding) binding = PVGetBindingForKey(cls, key);
    if (!binding) return nullptr;
    KSRef<KSObject> value = binding->valueFromObject(object);
    if (PVIsNull(value.get())) return nullptr;
    return value;
}
}  // namespace

// The defaults take the path their class was classified for (as the single-key functions
// below do) instead of looking up the bulk methods on every call.
KSRef<KSObject> PVValueForKeyDefault(KSObject* self, const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in valueForKey:", KSStr(self->className()),
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
    KSClass* cls = self->ksClass();
    if (cls != KSClass::staticClass()) {
        auto& table = getCache().mapFor(cls);
        if (table.kind < 0)
            classify(table, cls, selValueForKey(), selValuesForKeys(), gObjectValuesForKeys, gDictionaryValuesForKeys);
        if (table.kind == kPlain) return valueThroughBindings(table, self, cls, key);
    }
    return valueForKeyThroughBulk(self, cls, key);
}

void PVTakeValueForKeyDefault(KSObject* self, KSObject* value, const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in '-takeValue:ForKey:'.",
                           KSStr(self->className()), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
    KSClass* cls = self->ksClass();
    if (cls != KSClass::staticClass()) {
        auto& table = setCache().mapFor(cls);
        if (table.kind < 0)
            classify(table, cls, selTakeValueForKey(), selTakeValuesFromDictionary(), gObjectTakeValues,
                     gDictionaryTakeValues);
        if (table.kind == kPlain && !isDictionary(self)) {
            KSRef<_PVSetBinding> binding(table.find(key));
            if (!binding) binding = PVSetBindingForKey(cls, key);
            if (binding) binding->putValueInObject(value ? value : PVNull::null(), self);
            return;
        }
    }
    takeValueForKeyThroughBulk(self, value, key);
}

// Whether an object answers a single-key message, and which path it takes otherwise, is
// decided by its class's registered methods and kept with the class's bindings; class objects
// (which answer class methods) are asked each time.
KSRef<KSObject> PVValueForKey(KSObject* object, const KSString* key) {
    if (!object || !key) return nullptr;
    KSClass* cls = object->ksClass();
    auto& table = getCache().mapFor(cls);
    // Most reads: a classified class that neither answers the message itself nor the bulk form.
    if (table.readsThroughBindings) return valueThroughBindings(table, object, cls, key);
    if (cls == KSClass::staticClass()) {
        if (object->respondsToSelector(selValueForKey()))
            return object->perform(selValueForKey(), const_cast<KSString*>(key));
        return valueForKeyThroughBulk(object, cls, key);
    }
    if (table.kind < 0) classify(table, cls, selValueForKey(), selValuesForKeys(), gObjectValuesForKeys, gDictionaryValuesForKeys);
    if (table.ownSingleKey) return object->perform(selValueForKey(), const_cast<KSString*>(key));
    if (table.kind != kPlain) return valueForKeyThroughBulk(object, cls, key);
    return valueThroughBindings(table, object, cls, key);
}

void PVTakeValueForKey(KSObject* object, KSObject* value, const KSString* key) {
    if (!object || !key) return;
    KSClass* cls = object->ksClass();
    if (cls == KSClass::staticClass()) {
        if (object->respondsToSelector(selTakeValueForKey())) {
            object->perform(selTakeValueForKey(), value, const_cast<KSString*>(key));
            return;
        }
        takeValueForKeyThroughBulk(object, value, key);
        return;
    }
    auto& table = setCache().mapFor(cls);
    if (table.kind < 0)
        classify(table, cls, selTakeValueForKey(), selTakeValuesFromDictionary(), gObjectTakeValues, gDictionaryTakeValues);
    if (table.ownSingleKey) {
        object->perform(selTakeValueForKey(), value, const_cast<KSString*>(key));
        return;
    }
    takeValueForKeyThroughBulk(object, value, key);
}

void PVUnableToSetNullForKey(const KSObject* object, const KSString* key) {
    KSException::raise(KSInternalInconsistencyException,
                       "KeyValueCoding: Failed to assign PVNull to key '%@' in object of class '%s'.  If you want to "
                       "handle assignments of PVNull to properties of Native scalar types, implement "
                       "'unableTOSetNullForKey: on your PV class.",
                       key, object ? object->className().c_str() : "nil");
}

// ---- string number accessors ----------------------------------------------------------------

signed char PVStringCharValue(const KSString* s) { return static_cast<signed char>(s->intValue()); }
unsigned char PVStringUnsignedCharValue(const KSString* s) { return static_cast<unsigned char>(s->intValue()); }
short PVStringShortValue(const KSString* s) { return static_cast<short>(s->intValue()); }
unsigned short PVStringUnsignedShortValue(const KSString* s) { return static_cast<unsigned short>(s->intValue()); }
KSLong PVStringLongValue(const KSString* s) { return s->intValue(); }
unsigned PVStringUnsignedIntValue(const KSString* s) { return static_cast<unsigned>(s->intValue()); }
KSULong PVStringUnsignedLongValue(const KSString* s) { return static_cast<KSULong>(s->intValue()); }
double PVStringDoubleValue(const KSString* s) { return static_cast<double>(s->floatValue()); }
