// From the inside out: conversions between a property's typed value and an object (reading,
// writing); the caches and routes (each class's binding tables, how its receivers answer
// key-value coding, and working out the binding of a key); the binding objects, with the
// category that gives every object the bulk messages; the look-ups through the caches; then
// the operations built on them: one key along a route, the bulk forms, the single-key forms,
// and the string number accessors.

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
KSRef<KSObject> getObject(KSValue& v) { return KSRef<KSObject>::retain(v.object()); }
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
    if (const auto* n = ks_cast<const KSNumber>(value)) {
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

// ---- caches and routes -------------------------------------------------------------------------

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

// How receivers of one class answer key-value coding, for reads and writes alike: their own
// single-key method, their own bulk method, a dictionary's entries, or the class's bindings.
// Worked out once per class from its registered methods. A class that answers messages
// without methods (it overrides respondsToSelector:, as forwarding objects and class objects
// do) may answer differently per object, so its receivers are asked each time instead.
enum class Path : uint8_t { Bindings, Dictionary, OwnBulk, OwnSingleKey };

struct Route {
    Path read = Path::Bindings;
    Path write = Path::Bindings;
    // The same, leaving out a single-key method: what that method's default body takes.
    Path readBulk = Path::Bindings;
    Path writeBulk = Path::Bindings;
    // The single-key methods, when the class has them.
    const KSMethod* valueForKey = nullptr;
    const KSMethod* takeValueForKey = nullptr;
};

// Everything kept for one class: its route and its bindings, flushed together.
struct ClassEntry {
    bool routed = false;
    bool asksObject = false;
    // Set with the route: the class's receivers are read through its bindings alone, every
    // object alike (no single-key or bulk method of their own, nothing answered by forwarding),
    // by key-value reads and by the single-key method's default body respectively.
    bool readsPlainly = false;
    bool readsBulkPlainly = false;
    Route route;
    BindingTable<_PVGetBinding> gets;
    BindingTable<_PVSetBinding> sets;
};

class BindingCache {
public:
    BindingCache() : null_(PVNull::null()) {}
    [[gnu::always_inline]] ClassEntry& entryFor(const KSClass* cls) {
        for (const Recent& r : recent_)
            if (r.cls == cls) return *r.entry;
        return remember(cls);
    }
    [[gnu::noinline]] ClassEntry& remember(const KSClass* cls) {
        ClassEntry& e = byClass_[cls];
        recent_[nextRecent_] = {cls, &e};
        nextRecent_ = (nextRecent_ + 1) % kRecent;
        return e;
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
        return it == byClass_.end() ? 0 : it->second.gets.size() + it->second.sets.size();
    }

    // The null object, kept at hand for the hottest reads.
    const KSObject* null() const { return null_; }

private:
    const KSObject* null_;
    // Classes live for the whole process, so their pointers identify them as well as their
    // (unique) names do, without building a name string per access. Node-based, so an entry's
    // address stays valid while others are added.
    std::unordered_map<const KSClass*, ClassEntry> byClass_;
    // The entries used last (replaced in turn): a page and its components' controllers take
    // turns, so one remembered class is not enough.
    struct Recent {
        const KSClass* cls = nullptr;
        ClassEntry* entry = nullptr;
    };
    static constexpr size_t kRecent = 4;
    Recent recent_[kRecent];
    size_t nextRecent_ = 0;
    void forgetRecent() {
        for (Recent& r : recent_) r = Recent();
    }
};

// The process's, not a runtime's: bindings are worked out from the class tables alone, which
// are the process's too, and every key read goes through here, most of them from code that has
// no context to reach a runtime by. Made on first use and never destroyed: bindings may still
// be read while the process ends.
[[gnu::always_inline]] inline BindingCache& cache() {
    static auto* c = new BindingCache();
    return *c;
}

// The key to keep in a table: the caller's own string when it cannot change (so later look-ups
// with the same object match by identity), else an immutable copy.
KSRef<KSString> immutableKey(const KSString* key) {
    if (!key->isKindOfClass(KSMutableString::staticClass())) return KSRef<KSString>::retain(const_cast<KSString*>(key));
    KSRef<KSObject> c = key->copy();
    return KSRef<KSString>::retain(static_cast<KSString*>(c.get()));
}

std::string setterName(const KSString* key) {
    std::string name = key->UTF8String();
    std::string setter = "set";
    if (!name.empty()) {
        char first = name[0];
        setter.push_back(first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first);
        setter.append(name, 1, std::string::npos);
    }
    setter.push_back(':');
    return setter;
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
    if (KSSelector sel = KSSelectorLookup(setterName(key))) {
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

bool isDictionaryClass(const KSClass* cls) { return cls->isSubclassOfClass(KSDictionary::staticClass()); }

KSRef<KSArray> oneKeyArray(const KSString* key) {
    return KSArray::arrayWithObjects({KSRef<KSObject>::retain(const_cast<KSString*>(key))});
}

// The one place that decides the paths. `method` finds the registered method a receiver runs
// for a selector; `responds` tells whether it answers the selector at all, methods or not.
template <class Method, class Responds>
Route workOutRoute(const KSClass* cls, Method method, Responds responds) {
    auto bulkPath = [&](KSSelector bulk, const KSMethod* objectDefault, const KSMethod* dictionaryDefault) {
        const KSMethod* m = method(bulk);
        if (m ? (m != objectDefault && m != dictionaryDefault) : responds(bulk)) return Path::OwnBulk;
        if (m == dictionaryDefault || (!m && isDictionaryClass(cls))) return Path::Dictionary;
        return Path::Bindings;
    };
    Route r;
    r.readBulk = bulkPath(selValuesForKeys(), gObjectValuesForKeys, gDictionaryValuesForKeys);
    r.writeBulk = bulkPath(selTakeValuesFromDictionary(), gObjectTakeValues, gDictionaryTakeValues);
    r.valueForKey = method(selValueForKey());
    r.takeValueForKey = method(selTakeValueForKey());
    r.read = r.valueForKey || responds(selValueForKey()) ? Path::OwnSingleKey : r.readBulk;
    r.write = r.takeValueForKey || responds(selTakeValueForKey()) ? Path::OwnSingleKey : r.writeBulk;
    return r;
}

[[gnu::noinline]] void routeEntry(ClassEntry& e, const KSClass* cls) {
    e.asksObject = cls->answersWithoutMethods();
    if (!e.asksObject)
        e.route = workOutRoute(
            cls, [cls](KSSelector sel) { return cls->instanceMethodForSelector(sel); },
            [](KSSelector) { return false; });
    e.readsPlainly = !e.asksObject && e.route.read == Path::Bindings;
    e.readsBulkPlainly = !e.asksObject && e.route.readBulk == Path::Bindings;
    e.routed = true;
}

// The entry of a receiver's class, routed on first use.
[[gnu::always_inline]] inline ClassEntry& entryOf(const KSClass* cls) {
    ClassEntry& e = cache().entryFor(cls);
    if (!e.routed) [[unlikely]]
        routeEntry(e, cls);
    return e;
}

// The route of one receiver: its class's, or worked out for the object itself when its class
// answers messages without methods.
Route routeOf(const KSObject* object, const KSClass* cls, const ClassEntry& e) {
    if (!e.asksObject) return e.route;
    return workOutRoute(
        cls, [object](KSSelector sel) { return object->methodForSelector(sel); },
        [object](KSSelector sel) { return object->respondsToSelector(sel); });
}

// A key no registered method or variable answers may still be answered by an object that
// answers messages without methods: the getter named like the key, the setter "setKey:".
bool isNoProperty(const KSObject* binding, const KSClass* plainClass) { return binding->ksClass() == plainClass; }

KSSelector answeredSelector(const KSObject* object, const std::string& name) {
    KSSelector sel = KSSelectorLookup(name);
    return sel && object->respondsToSelector(sel) ? sel : nullptr;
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
        n.classMethod("null", +[]() { return KSRef<PVNull>::retain(PVNull::null()); });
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

// ---- look-ups through the caches ---------------------------------------------------------------

KSRef<_PVGetBinding> PVGetBindingForKey(KSClass* cls, const KSString* key) {
    if (!cls || !key) return nullptr;
    size_t h = key->hash();
    auto& table = cache().entryFor(cls).gets;
    if (_PVGetBinding* hit = table.find(key, h)) return KSRef<_PVGetBinding>::retain(hit);
    KSRef<_PVGetBinding> b = findGetBinding(cls, key);
    if (b) cache().entryFor(cls).gets.insert(immutableKey(key), h, b);
    return b;
}

KSRef<_PVSetBinding> PVSetBindingForKey(KSClass* cls, const KSString* key) {
    if (!cls || !key) return nullptr;
    size_t h = key->hash();
    auto& table = cache().entryFor(cls).sets;
    if (_PVSetBinding* hit = table.find(key, h)) return KSRef<_PVSetBinding>::retain(hit);
    KSRef<_PVSetBinding> b = findSetBinding(cls, key);
    if (b) cache().entryFor(cls).sets.insert(immutableKey(key), h, b);
    return b;
}

void PVFlushKeyBindingsOfClass(const KSClass* cls) { cache().flush(cls); }

void PVFlushAllKeyBindings() { cache().flushAll(); }

size_t PVCachedKeyBindingCount(const KSClass* cls) { return cache().count(cls); }

// ---- one key through the bindings -----------------------------------------------------------

namespace {
// The property's value as the bindings give it (the null object stays), or what the object
// answers by message when no registered method or variable has the key.
[[gnu::always_inline]] inline KSRef<KSObject> readThroughBindings(ClassEntry& e, KSObject* object, KSClass* cls,
                                                                  const KSString* key) {
    auto binding = KSRef<_PVGetBinding>::retain(e.gets.find(key));
    if (!binding) [[unlikely]] {
        binding = PVGetBindingForKey(cls, key);
        if (!binding) return nullptr;
    }
    if (e.asksObject && isNoProperty(binding.get(), _PVGetBinding::staticClass()))
        if (KSSelector sel = answeredSelector(object, key->UTF8String())) return object->perform(sel);
    return binding->valueFromObject(object);
}

// False when the class has no such property; `value` is never none (the null object instead).
bool writeThroughBindings(ClassEntry& e, KSObject* object, KSClass* cls, KSObject* value, const KSString* key) {
    auto binding = KSRef<_PVSetBinding>::retain(e.sets.find(key));
    if (!binding) binding = PVSetBindingForKey(cls, key);
    if (!binding) return false;
    if (e.asksObject && isNoProperty(binding.get(), _PVSetBinding::staticClass()))
        if (KSSelector sel = answeredSelector(object, setterName(key))) {
            object->perform(sel, PVIsNull(value) ? nullptr : value);
            return true;
        }
    return binding->putValueInObject(value, object);
}

// The null object is taken from the cache, which keeps it at hand for the hottest reads.
[[gnu::always_inline]] inline KSRef<KSObject> noneForNull(KSRef<KSObject> value) {
    if (value.get() == cache().null()) return nullptr;
    return value;
}

// One key read along a path; the null object reads as none except from a single-key method,
// whose answer is the object's own.
KSRef<KSObject> readAlong(Path path, const Route& route, ClassEntry& e, KSObject* object, KSClass* cls,
                          const KSString* key) {
    switch (path) {
    case Path::OwnSingleKey:
        if (route.valueForKey) {
            KSValue argument(const_cast<KSString*>(key));
            KSValue result;
            route.valueForKey->invoke(object, &argument, 1, result);
            return result.toObject();
        }
        return object->perform(selValueForKey(), const_cast<KSString*>(key));
    case Path::OwnBulk: {
        KSRef<KSDictionary> answer =
            ks_cast<KSDictionary>(object->perform(selValuesForKeys(), oneKeyArray(key).get()));
        return noneForNull(answer ? KSRef<KSObject>::retain(answer->objectForKey(key)) : nullptr);
    }
    case Path::Dictionary:
        return noneForNull(KSRef<KSObject>::retain(static_cast<KSDictionary*>(object)->objectForKey(key)));
    case Path::Bindings:
        break;
    }
    return noneForNull(readThroughBindings(e, object, cls, key));
}

// One key written along a path; none is written as the null object except to a single-key
// method, which receives what it was given.
void writeAlong(Path path, const Route& route, ClassEntry& e, KSObject* object, KSClass* cls, KSObject* value,
                const KSString* key) {
    if (path == Path::OwnSingleKey) {
        if (route.takeValueForKey) {
            KSValue arguments[] = {KSValue(value), KSValue(const_cast<KSString*>(key))};
            KSValue result;
            route.takeValueForKey->invoke(object, arguments, 2, result);
        } else {
            object->perform(selTakeValueForKey(), value, const_cast<KSString*>(key));
        }
        return;
    }
    KSObject* v = value ? value : PVNull::null();
    if (path == Path::Bindings) {
        writeThroughBindings(e, object, cls, v, key);
        return;
    }
    auto d = KSMutableDictionary::dictionary();
    d->setObjectForKey(KSRef<KSObject>::retain(v), key);
    if (path == Path::OwnBulk)
        object->perform(selTakeValuesFromDictionary(), d.get());
    else
        PVDictionaryTakeValuesFromDictionary(static_cast<KSDictionary*>(object), d.get());
}
}  // namespace

// ---- bulk operations -----------------------------------------------------------------------

KSRef<KSDictionary> PVObjectValuesForKeys(KSObject* object, const KSArray* keys) {
    auto result = KSMutableDictionary::dictionary();
    if (!object || !keys) return result;
    KSClass* cls = object->ksClass();
    ClassEntry& e = entryOf(cls);
    for (size_t i = 0, n = keys->count(); i < n; ++i) {
        const KSString* key = KSString::asString(keys->objectAtIndex(i));
        if (!key) continue;
        KSRef<KSObject> value = readThroughBindings(e, object, cls, key);
        if (value) result->setObjectForKey(std::move(value), key);
    }
    return result;
}

bool PVObjectTakeValuesFromDictionary(KSObject* object, const KSDictionary* values) {
    if (!object || !values) return true;
    bool ok = true;
    KSClass* cls = object->ksClass();
    ClassEntry& e = entryOf(cls);
    // Every key is attempted, whatever happened to the ones before it.
    values->forEach([&](KSObject* k, KSObject* value) {
        const KSString* key = KSString::asString(k);
        if (!key || !writeThroughBindings(e, object, cls, value, key)) ok = false;
    });
    return ok;
}

KSRef<KSDictionary> PVDictionaryValuesForKeys(const KSDictionary* dictionary, const KSArray* keys) {
    auto result = KSMutableDictionary::dictionary();
    if (!dictionary || !keys) return result;
    for (size_t i = 0, n = keys->count(); i < n; ++i) {
        KSObject* key = keys->objectAtIndex(i);
        if (KSObject* value = dictionary->objectForKey(key)) result->setObjectForKey(KSRef<KSObject>::retain(value), key);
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
    KSClass* cls = object->ksClass();
    switch (routeOf(object, cls, entryOf(cls)).readBulk) {
    case Path::OwnBulk: {
        KSRef<KSDictionary> answer =
            ks_cast<KSDictionary>(object->perform(selValuesForKeys(), const_cast<KSArray*>(keys)));
        return answer ? answer : KSMutableDictionary::dictionary();
    }
    case Path::Dictionary: return PVDictionaryValuesForKeys(static_cast<KSDictionary*>(object), keys);
    default: return PVObjectValuesForKeys(object, keys);
    }
}

bool PVTakeValuesFromDictionary(KSObject* object, const KSDictionary* values) {
    if (!object) return false;
    KSClass* cls = object->ksClass();
    switch (routeOf(object, cls, entryOf(cls)).writeBulk) {
    case Path::OwnBulk: {
        KSRef<KSObject> answer = object->perform(selTakeValuesFromDictionary(), const_cast<KSDictionary*>(values));
        auto* n = ks_cast<KSNumber>(answer.get());
        return n && n->boolValue();
    }
    case Path::Dictionary: return PVDictionaryTakeValuesFromDictionary(static_cast<KSDictionary*>(object), values);
    default: return PVObjectTakeValuesFromDictionary(object, values);
    }
}

// ---- single-key forms ----------------------------------------------------------------------

// The defaults are what a single-key method's body runs: the route without that method.
KSRef<KSObject> PVValueForKeyDefault(KSObject* self, const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in valueForKey:", KSStr(self->className()),
                           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
    KSClass* cls = self->ksClass();
    ClassEntry& e = entryOf(cls);
    if (e.readsBulkPlainly) return noneForNull(readThroughBindings(e, self, cls, key));
    Route route = routeOf(self, cls, e);
    return readAlong(route.readBulk, route, e, self, cls, key);
}

void PVTakeValueForKeyDefault(KSObject* self, KSObject* value, const KSString* key) {
    if (!key)
        KSException::raise(KSInvalidArgumentException, "%@ (0x%x) nil key in '-takeValue:ForKey:'.",
                           KSStr(self->className()), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(self)));
    KSClass* cls = self->ksClass();
    ClassEntry& e = entryOf(cls);
    Route route = routeOf(self, cls, e);
    writeAlong(route.writeBulk, route, e, self, cls, value, key);
}

KSRef<KSObject> PVValueForKey(KSObject* object, const KSString* key) {
    if (!object || !key) return nullptr;
    KSClass* cls = object->ksClass();
    ClassEntry& e = entryOf(cls);
    // Most reads: a class that answers neither the single-key message nor the bulk form itself.
    if (e.readsPlainly) return noneForNull(readThroughBindings(e, object, cls, key));
    Route route = routeOf(object, cls, e);
    return readAlong(route.read, route, e, object, cls, key);
}

void PVTakeValueForKey(KSObject* object, KSObject* value, const KSString* key) {
    if (!object || !key) return;
    KSClass* cls = object->ksClass();
    ClassEntry& e = entryOf(cls);
    Route route = routeOf(object, cls, e);
    writeAlong(route.write, route, e, object, cls, value, key);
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
