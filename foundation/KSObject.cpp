#include "foundation/KSObject.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "foundation/KSClass.h"
#include "foundation/KSException.h"
#include "foundation/KSString.h"

// ---- selectors ---------------------------------------------------------------------------

struct KSSelectorData {
    std::string name;
};

namespace {
std::unordered_map<std::string_view, std::unique_ptr<KSSelectorData>>& selectorTable() {
    static auto* table = new std::unordered_map<std::string_view, std::unique_ptr<KSSelectorData>>();
    return *table;
}
}  // namespace

KSSelector KSSelectorFromString(std::string_view name) {
    auto& table = selectorTable();
    if (auto it = table.find(name); it != table.end()) return it->second.get();
    auto data = std::make_unique<KSSelectorData>(KSSelectorData{std::string(name)});
    KSSelector sel = data.get();
    table.emplace(std::string_view(data->name), std::move(data));
    return sel;
}

KSSelector KSSelectorLookup(std::string_view name) {
    auto& table = selectorTable();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second.get();
}

const std::string& KSStringFromSelector(KSSelector sel) { return sel->name; }

// ---- classes -----------------------------------------------------------------------------

namespace {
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

KSClass::KSClass(std::string name, KSClass* super, Factory factory)
    : name_(std::move(name)), super_(super), factory_(factory) {}

void KSClass::registerInTable() { classTable()[name_] = this; }

bool KSClass::isSubclassOfClass(const KSClass* other) const {
    for (const KSClass* c = this; c; c = c->super_)
        if (c == other) return true;
    return false;
}

KSClass* KSClass::staticClass() {
    static KSClass* cls = KSClass::define<KSClass>("KSClass", KSObject::staticClass());
    return cls;
}

KSRef<KSString> KSClass::description() const { return KSString::stringWithUTF8(name_); }

// ---- objects -----------------------------------------------------------------------------

KSClass* KSObject::staticClass() {
    static KSClass* cls = KSClass::define<KSObject>("KSObject", nullptr);
    return cls;
}

KSObject::~KSObject() = default;

KSClass* KSObject::superclass() const { return ksClass()->superclassOf(); }
const std::string& KSObject::className() const { return ksClass()->name(); }
bool KSObject::isKindOfClass(const KSClass* cls) const { return ksClass()->isSubclassOfClass(cls); }
bool KSObject::isMemberOfClass(const KSClass* cls) const { return ksClass() == cls; }

KSRef<KSString> KSObject::description() const {
    return KSString::format("<%s: 0x%x>", className().c_str(), (unsigned long)(uintptr_t)this);
}
