/*
 * Implements the runtime side of the object model: a process-wide name-to-class table, per-class
 * open-addressed method tables, and checked method calls and ivar access. A class's builder first
 * adds its methods, then registerInTable builds both method tables from the root of its superclass
 * chain down and publishes the class by name. Methods added to an already registered class rebuild
 * the tables of that class and of every registered subclass found in the name table.
 * KSMethod::call and KSIvar::get/set check argument counts and receiver classes before they reach
 * the stored invokers and accessors.
 */
#include "foundation/KSClass.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/KSArgumentValues.h"
#include "foundation/KSException.h"
#include "foundation/KSInvocation.h"
#include "foundation/KSString.h"

// ---- class table -------------------------------------------------------------------------

namespace {
// The map is allocated once and never deleted. Its string_view keys point into each class's name_,
// which stays valid because classes are never freed.
std::unordered_map<std::string_view, KSClass*>& classTable() {
    static auto* table = new std::unordered_map<std::string_view, KSClass*>();
    return *table;
}
}  // namespace

KSClass* KSClassFromString(std::string_view name) {
    auto& table = classTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

KSRef<KSObject> KSCreateInstanceOfClassNamed(std::string_view name) {
    KSClass* cls = KSClassFromString(name);
    return cls ? cls->createInstance() : nullptr;
}

void KSRegisterClasses(std::span<const KSClassAccessor> classes) {
    // Each accessor's first call defines and registers its class, and later calls return the
    // cached class, so repeated registration adds nothing.
    for (KSClassAccessor accessor : classes) accessor();
}

std::vector<KSClass*> KSRegisteredClasses() {
    std::vector<KSClass*> classes;
    classes.reserve(classTable().size());
    for (const auto& entry : classTable()) classes.push_back(entry.second);
    return classes;
}

// ---- method tables -----------------------------------------------------------------------

KSMethodTable::KSMethodTable() { clear(); }

// With 2 slots, mask 1 and shift 63, slotOf keeps only the top bit of the multiplied selector.
// Each grow doubles the slots and lowers shift by one, so the index is always the top log2(size)
// bits.
void KSMethodTable::clear() {
    slots_.assign(2, Slot{});
    mask_ = 1;
    shift_ = 63;
    count_ = 0;
}

// An existing entry with the same selector is replaced in place without counting, so an override
// never triggers growth.
void KSMethodTable::insert(const KSMethod* m) {
    KSSelector sel = m->selector();
    size_t i = slotOf(sel);
    for (;;) {
        Slot& s = slots_[i];
        if (s.sel == sel) {
            s.method = m;
            return;
        }
        if (!s.sel) break;
        // Linear probing wraps through the mask. The load limit keeps at least one slot empty, so
        // the loop always ends.
        i = (i + 1) & mask_;
    }
    // Keep at most a quarter of the slots used: probes rarely pass a second slot, and misses
    // end at an empty slot quickly. (Tables are small: a few dozen methods per class.)
    if ((count_ + 1) * 4 > slots_.size()) {
        grow();
        // The slot found before growing belongs to the old layout, so the search is redone in the
        // new one.
        insert(m);
        return;
    }
    slots_[i] = Slot{sel, m};
    ++count_;
}

void KSMethodTable::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    --shift_;
    // Count restarts at zero because each reinsertion counts its entry again.
    count_ = 0;
    for (const Slot& s : old)
        if (s.sel) insert(s.method);
}

// ---- methods and ivars -------------------------------------------------------------------

KSMethod::KSMethod(KSSelector selector, std::string types, Invoker invoker, const void* target, size_t targetSize,
                   bool classMethod, bool variadic, KSClass* owner, ObjectGetter objectGetter)
    : selector_(selector),
      types_(std::move(types)),
      invoker_(invoker),
      objectGetter_(objectGetter),
      signature_(nullptr),
      owner_(owner),
      classMethod_(classMethod),
      variadic_(variadic) {
    // The buffer is zeroed so any bytes past targetSize are defined. The builder static_asserts
    // that targetSize fits the two-pointer buffer.
    std::memset(target_, 0, sizeof target_);
    std::memcpy(target_, target, targetSize);
    // The signature is built once from the type string and holds one reference, released in the
    // destructor.
    signature_ = new KSMethodSignature(types_, variadic_);
    signature_->retain();
}

KSMethod::~KSMethod() { signature_->release(); }

namespace {
[[noreturn]] void raiseArgumentCount(const KSMethod& m, size_t given) {
    KSException::raise(KSInvalidArgumentException, "*** %s%s %s: %u arguments given, the method takes %u%s",
                       m.isClassMethod() ? "+" : "-", m.owner()->name().c_str(), m.name().c_str(),
                       static_cast<unsigned>(given), static_cast<unsigned>(m.numberOfParameters()),
                       m.isVariadic() ? " or more" : "");
}
}  // namespace

KSValue KSMethod::call(KSObject* receiver, std::span<const KSValue> args) const {
    // Example: types "v@:@i" give k = 2. One argument raises, and three raise unless the method is
    // variadic. More than KSMaxMessageArguments always raises.
    size_t k = numberOfParameters();
    if (args.size() < k || (args.size() > k && !variadic_) || args.size() > KSMaxMessageArguments)
        raiseArgumentCount(*this, args.size());
    KSArgumentValues converted;
    // Arguments beyond the fixed parameters of a variadic method are converted to objects ('@').
    for (size_t i = 0; i < args.size(); ++i) converted.pushConverted(args[i], i < k ? parameterType(i) : '@');
    KSValue result;
    invoke(receiver, converted.data(), args.size(), result);
    return result;
}

KSIvar::KSIvar(std::string name, char type, Getter getter, Setter setter, const void* member, size_t memberSize,
               KSClass* owner, ObjectGetter objectGetter)
    : name_(std::move(name)), type_(type), getter_(getter), setter_(setter), objectGetter_(objectGetter), owner_(owner) {
    std::memset(member_, 0, sizeof member_);
    std::memcpy(member_, member, memberSize);
}

namespace {
void checkInstance(const KSIvar& iv, const KSObject* obj) {
    if (!obj) KSException::raise(KSInvalidArgumentException, "*** instance variable %s read from none", iv.name().c_str());
    // isKindOfClass accepts instances of subclasses of the owner as well as of the owner itself.
    if (!obj->isKindOfClass(iv.owner()))
        KSException::raise(KSInvalidArgumentException, "*** instance variable %s belongs to %s, not to %s",
                           iv.name().c_str(), iv.owner()->name().c_str(), obj->className().c_str());
}
}  // namespace

KSValue KSIvar::get(const KSObject* obj) const {
    checkInstance(*this, obj);
    KSValue v;
    getter_(*this, obj, v);
    return v;
}

void KSIvar::set(KSObject* obj, const KSValue& value) const {
    checkInstance(*this, obj);
    if (!setter_)
        KSException::raise(KSInvalidArgumentException, "*** instance variable %s of %s holds a borrowed object and cannot be set",
                           name_.c_str(), owner_->name().c_str());
    // Conversion is skipped when the value already has the variable's type code.
    if (value.type() == type_)
        setter_(*this, obj, value);
    else
        setter_(*this, obj, value.convertedTo(type_));
}

// The given string must match the deduced one position by position, except that 'l' may stand for
// 'i' and 'L' for 'I'. Example: deduced "i@:I" accepts "l@:L" and returns the given form; "q@:"
// raises.
std::string ks_detail::checkedTypes(const std::string& deduced, const char* given, const char* what,
                                    std::string_view name) {
    if (!given) return deduced;
    std::string g(given);
    bool ok = g.size() == deduced.size();
    for (size_t i = 0; ok && i < g.size(); ++i) {
        char d = deduced[i], e = g[i];
        ok = d == e || (d == 'i' && e == 'l') || (d == 'I' && e == 'L');
    }
    if (!ok)
        KSException::raise(KSInternalInconsistencyException, "*** %s %s: type string \"%s\" does not fit the C++ types (\"%s\")",
                           what, std::string(name).c_str(), g.c_str(), deduced.c_str());
    return g;
}

ks_detail::ExtraObjects::ExtraObjects(const KSValue* args, size_t count) : n(count) {
    // Extra arguments beyond KSMaxMessageArguments are dropped.
    if (n > KSMaxMessageArguments) n = KSMaxMessageArguments;
    for (size_t i = 0; i < n; ++i) {
        // Non-object values are boxed, and the boxes are kept in boxed so the raw pointers in
        // objects stay valid while this object lives.
        boxed[i] = args[i].isObject() ? args[i] : KSValue(args[i].toObject());
        objects[i] = boxed[i].object();
    }
}

// ---- classes -----------------------------------------------------------------------------

KSClass::KSClass(std::string name, KSClass* super, Factory factory)
    : name_(std::move(name)),
      super_(super),
      factory_(factory),
      answersWithoutMethods_(super && super->answersWithoutMethods_) {}

KSClass::~KSClass() = default;

void KSClass::registerInTable() {
    // The tables are built before registered_ is set, so methods added during registerClass do not
    // each trigger a rebuild.
    rebuildTables();
    registered_ = true;
    classTable()[name_] = this;
}

void KSClass::rebuildTables() {
    instanceTable_.clear();
    classTable_.clear();
    // Root first, so that each class's own methods override what it inherits.
    std::vector<const KSClass*> chain;
    for (const KSClass* c = this; c; c = c->super_) chain.push_back(c);
    // Example: for a chain C : B : A, insertion runs A, then B, then C. insert replaces entries
    // with the same selector, so C's methods win.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& m : (*it)->methods_) (m->isClassMethod() ? classTable_ : instanceTable_).insert(m.get());
}

void KSClass::rebuildTablesOfSubclasses() {
    rebuildTables();
    // Only classes already in the name table are reached. Each subclass rebuilds its tables from
    // its own full chain.
    for (auto& [name, cls] : classTable())
        if (cls != this && cls->isSubclassOfClass(this)) cls->rebuildTables();
}

const KSMethod* KSClass::addMethod(std::unique_ptr<KSMethod> method) {
    const KSMethod* m = method.get();
    // A later registration of the same selector replaces the earlier one of this class.
    auto same = std::find_if(methods_.begin(), methods_.end(), [&](const auto& e) {
        // Class and instance methods with the same selector are kept apart and do not replace each
        // other.
        return e->selector() == m->selector() && e->isClassMethod() == m->isClassMethod();
    });
    if (same != methods_.end()) {
        // The old method stays allocated: callers (binding caches) may hold its pointer.
        (void)same->release();
        same->reset(method.release());
    } else {
        methods_.push_back(std::move(method));
    }
    // Before registration, registerInTable builds the tables once instead.
    if (registered_) rebuildTablesOfSubclasses();
    return m;
}

const KSIvar* KSClass::addIvar(std::unique_ptr<KSIvar> ivar) {
    const KSIvar* iv = ivar.get();
    ivarsByName_[iv->name()] = iv;
    ivars_.push_back(std::move(ivar));
    return iv;
}

const KSMethod* KSClass::classMethodForSelector(KSSelector sel) const {
    if (const KSMethod* m = classTable_.find(sel)) return m;
    // Falls back to KSClass's instance methods, so any class object answers messages like "name"
    // or "isSubclassOfClass:".
    return KSClass::staticClass()->instanceMethodForSelector(sel);
}

KSRef<KSMethodSignature> KSClass::instanceMethodSignatureForSelector(KSSelector sel) const {
    const KSMethod* m = instanceMethodForSelector(sel);
    return m ? KSRef<KSMethodSignature>::retain(m->signature()) : nullptr;
}

const KSIvar* KSClass::instanceVariable(std::string_view name) const {
    // The nearest class wins, so a subclass ivar hides a superclass ivar of the same name.
    for (const KSClass* c = this; c; c = c->super_) {
        auto it = c->ivarsByName_.find(name);
        if (it != c->ivarsByName_.end()) return it->second;
    }
    return nullptr;
}

std::vector<const KSIvar*> KSClass::instanceVariables() const {
    std::vector<const KSClass*> chain;
    for (const KSClass* c = this; c; c = c->super_) chain.push_back(c);
    std::vector<const KSIvar*> out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& iv : (*it)->ivars_) out.push_back(iv.get());
    return out;
}

bool KSClass::isSubclassOfClass(const KSClass* other) const {
    // The loop starts at this class, so a class counts as a subclass of itself.
    for (const KSClass* c = this; c; c = c->super_)
        if (c == other) return true;
    return false;
}

bool KSClass::respondsToSelector(KSSelector sel) const { return classMethodForSelector(sel) != nullptr; }

KSRef<KSMethodSignature> KSClass::methodSignatureForSelector(KSSelector sel) const {
    const KSMethod* m = classMethodForSelector(sel);
    return m ? KSRef<KSMethodSignature>::retain(m->signature()) : nullptr;
}

KSClass* KSClass::staticClass() {
    // classClass_ is set in the same one-time initialisation. define runs registerClass below and
    // registers KSClass under "KSClass".
    static KSClass* cls = classClass_ = KSClass::define<KSClass>("KSClass", KSObject::staticClass());
    return cls;
}

KSRef<KSString> KSClass::description() const { return KSString::stringWithUTF8(name_); }

// These become instance methods of KSClass, which every class object answers through the fallback
// in classMethodForSelector.
void KSClass::registerClass(KSClassBuilder<KSClass>& c) {
    c.method("name", &KSClass::name);
    c.method("isSubclassOfClass:", &KSClass::isSubclassOfClass);
    c.method("instancesRespondToSelector:", &KSClass::instancesRespondToSelector);
    c.method("instanceMethodSignatureForSelector:", &KSClass::instanceMethodSignatureForSelector);
    c.method("canCreateInstances", &KSClass::canCreateInstances);
}
