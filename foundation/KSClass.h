#pragma once
// Classes at run time: found by exact name, with superclass chain, a factory for
// "alloc/init by name", and (filled in by KSClassBuilder) method and ivar tables.
// Classes are objects too, so scripts can hold them and send them class messages.

#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/KSObject.h"

class KSClass;
template <class T>
class KSClassBuilder;

// None when no class of that exact name is registered.
KSClass* KSClassFromString(std::string_view name);

class KSClass : public KSObject {
public:
    using Factory = KSRef<KSObject> (*)();

    static KSClass* staticClass();
    KSClass* ksClass() const override { return staticClass(); }

    const std::string& name() const { return name_; }
    KSClass* superclassOf() const { return super_; }
    bool isSubclassOfClass(const KSClass* other) const;
    // A fresh instance made by the default constructor; none for classes without one.
    KSRef<KSObject> createInstance() const { return factory_ ? factory_() : nullptr; }
    bool canCreateInstances() const { return factory_ != nullptr; }

    // Class objects describe themselves by name.
    KSRef<KSString> description() const override;

    // Used by KS_DEFINE_CLASS: makes, fills and registers the class of T once.
    template <class T>
    static KSClass* define(const char* name, KSClass* super);

    KSClass(std::string name, KSClass* super, Factory factory);

private:
    void registerInTable();

    std::string name_;
    KSClass* super_;
    Factory factory_;
    template <class T>
    friend class KSClassBuilder;
};

// Collects the reflective description of T. The object model fills this in with
// method(...), classMethod(...) and ivar(...) entries.
template <class T>
class KSClassBuilder {
public:
    explicit KSClassBuilder(KSClass* cls) : cls_(cls) {}
    KSClass* ksClass() const { return cls_; }

private:
    KSClass* cls_;
};

template <class T>
KSClass* KSClass::define(const char* name, KSClass* super) {
    Factory factory = nullptr;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        factory = []() -> KSRef<KSObject> { return KSRef<KSObject>(new T()); };
    }
    // Classes live until the process ends.
    auto* cls = new KSClass(name, super, factory);
    cls->retain();
    if constexpr (requires(KSClassBuilder<T>& b) { T::registerClass(b); }) {
        KSClassBuilder<T> builder(cls);
        T::registerClass(builder);
    }
    cls->registerInTable();
    return cls;
}

#define KS_DEFINE_CLASS(Self)                                                            \
    KSClass* Self::staticClass() {                                                       \
        static KSClass* cls = KSClass::define<Self>(#Self, Self::KSSuper::staticClass()); \
        return cls;                                                                      \
    }
