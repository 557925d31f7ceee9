#pragma once
// Classes at run time: found by exact name, with superclass chain, a factory for
// "alloc/init by name", and method and ivar tables filled by KSClassBuilder.
// Classes are objects too, so scripts can hold them and send them class messages.
//
// Registration: a class lists its reflective side in
//   static void registerClass(KSClassBuilder<Self>& c) {
//       c.method("objectAtIndex:", &Self::objectAtIndex);      // member function (const or not)
//       c.method("init", +[](Self* self) { return KSRef<Self>(self); });  // free function, receiver first
//       c.classMethod("arrayWithArray:", &Self::arrayWithArray);         // static function
//       c.property("title", &Self::title, &Self::setTitle);    // "title" and "setTitle:"
//       c.ivar("count", &Self::count_);
//   }
// Type strings are deduced from the C++ types (see KSValue.h for the codes). Overloaded
// members need a static_cast to pick one. An explicit type string may be given as the last
// argument to report 'l'/'L' where the C++ type is int/unsigned (KSLong); it must otherwise
// agree with what the C++ types say.
//
// A static function whose first parameter is KSClassSelf receives the class the message was
// sent to (so an inherited "alloc" makes an instance of the receiving class). A function
// whose last parameter is std::span<KSObject* const> takes a variable number of extra object
// arguments: its signature counts only the fixed ones, and perform passes the rest.
//
// Lookup: every class keeps a hash table of its own and all inherited methods, so finding a
// method is one probe. The tables are completed when the class registers (its superclass is
// always registered first); methods added to a registered class later (categories) rebuild
// the tables of that class and its subclasses. The tables are not locked: the object model is
// used from one thread.

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/KSObject.h"
#include "foundation/KSValue.h"

class KSClass;
class KSMethod;
class KSIvar;
template <class T>
class KSClassBuilder;

// None when no class of that exact name is registered.
KSClass* KSClassFromString(std::string_view name);
// A fresh instance of the class of that name; none when there is no such class or it cannot
// make instances (no default constructor).
KSRef<KSObject> KSCreateInstanceOfClassNamed(std::string_view name);

// A class's accessor (T::staticClass): its first call makes the class and registers it by name.
using KSClassAccessor = KSClass* (*)();
// Registers the classes of one library's table. Order within the table does not matter: a
// class always registers its superclass first. Calling again is harmless.
void KSRegisterClasses(std::span<const KSClassAccessor> classes);
// Every class registered so far, in no particular order.
std::vector<KSClass*> KSRegisteredClasses();

// First parameter of a class method that wants the class the message went to.
struct KSClassSelf {
    KSClass* cls;
};

// The most object arguments a message send carries (receiver and selector not counted).
inline constexpr size_t KSMaxMessageArguments = 19;

// A method: selector, signature and an implementation callable with an array of values.
class KSMethod {
public:
    // args holds count values already of the parameter codes (count is numberOfParameters(),
    // or more for a variable-argument method); result receives a value of the result code.
    using Invoker = void (*)(const KSMethod& m, KSObject* receiver, const KSValue* args, size_t count,
                             KSValue& result);
    // For a method without parameters that answers an object: the call without a KSValue in
    // between, which key-value reads take on every page.
    using ObjectGetter = KSRef<KSObject> (*)(const KSMethod& m, KSObject* receiver);

    KSSelector selector() const { return selector_; }
    const std::string& name() const { return KSStringFromSelector(selector_); }
    KSMethodSignature* signature() const { return signature_; }
    // Result code, then '@' and ':' for receiver and selector, then the parameter codes.
    const std::string& types() const { return types_; }
    char returnType() const { return types_[0]; }
    size_t numberOfParameters() const { return types_.size() - 3; }
    char parameterType(size_t i) const { return types_[3 + i]; }
    bool isVariadic() const { return variadic_; }
    bool isClassMethod() const { return classMethod_; }
    KSClass* owner() const { return owner_; }

    // Direct call; arguments must already be of the parameter codes (no checks).
    void invoke(KSObject* receiver, const KSValue* args, size_t count, KSValue& result) const {
        invoker_(*this, receiver, args, count, result);
    }
    // Null unless the method takes no parameters and answers an object.
    ObjectGetter objectGetter() const { return objectGetter_; }
    // Checked call: converts each argument to its parameter code and checks the count
    // (raising KSInvalidArgumentException), then calls.
    KSValue call(KSObject* receiver, std::span<const KSValue> args) const;

    // The stored C++ function or member-function pointer.
    template <class F>
    F target() const {
        F f;
        std::memcpy(static_cast<void*>(&f), target_, sizeof(F));
        return f;
    }

    KSMethod(KSSelector selector, std::string types, Invoker invoker, const void* target, size_t targetSize,
             bool classMethod, bool variadic, KSClass* owner, ObjectGetter objectGetter = nullptr);
    ~KSMethod();
    KSMethod(const KSMethod&) = delete;
    KSMethod& operator=(const KSMethod&) = delete;

private:
    KSSelector selector_;
    std::string types_;
    Invoker invoker_;
    ObjectGetter objectGetter_;
    KSMethodSignature* signature_;  // one reference, held for the life of the method
    KSClass* owner_;
    bool classMethod_;
    bool variadic_;
    alignas(std::max_align_t) unsigned char target_[2 * sizeof(void*)];
};

// An instance variable: name, type code, and accessors that read and write it in an instance
// through the member pointer given at registration.
class KSIvar {
public:
    using Getter = void (*)(const KSIvar& iv, const KSObject* obj, KSValue& out);
    using Setter = void (*)(const KSIvar& iv, KSObject* obj, const KSValue& value);  // value of type()
    // For an object variable: its object without a KSValue in between (unchecked, like
    // getUnchecked), which key-value reads take on every page.
    using ObjectGetter = KSRef<KSObject> (*)(const KSIvar& iv, const KSObject* obj);

    const std::string& name() const { return name_; }
    char type() const { return type_; }
    KSClass* owner() const { return owner_; }
    // False for borrowed object pointers, which cannot take a new value safely.
    bool isWritable() const { return setter_ != nullptr; }

    // Both raise KSInvalidArgumentException when obj is not an instance of the owner (or a
    // subclass); set raises when the value is not convertible to type().
    KSValue get(const KSObject* obj) const;
    void set(KSObject* obj, const KSValue& value) const;
    // Unchecked forms for callers that already checked the class.
    void getUnchecked(const KSObject* obj, KSValue& out) const { getter_(*this, obj, out); }
    void setUnchecked(KSObject* obj, const KSValue& valueOfType) const { setter_(*this, obj, valueOfType); }
    // Null unless the variable holds an object as it is.
    ObjectGetter objectGetter() const { return objectGetter_; }

    template <class MP>
    MP member() const {
        MP mp;
        std::memcpy(static_cast<void*>(&mp), member_, sizeof(MP));
        return mp;
    }

    KSIvar(std::string name, char type, Getter getter, Setter setter, const void* member, size_t memberSize,
           KSClass* owner, ObjectGetter objectGetter = nullptr);

private:
    std::string name_;
    char type_;
    Getter getter_;
    Setter setter_;
    ObjectGetter objectGetter_;
    KSClass* owner_;
    alignas(std::max_align_t) unsigned char member_[2 * sizeof(void*)];
};

// Open-addressed selector -> method table; one probe for hits and for most misses.
class KSMethodTable {
public:
    KSMethodTable();
    const KSMethod* find(KSSelector sel) const noexcept {
        size_t i = slotOf(sel);
        for (;;) {
            const Slot& s = slots_[i];
            if (s.sel == sel) return s.method;
            if (!s.sel) return nullptr;
            i = (i + 1) & mask_;
        }
    }
    // Replaces an entry with the same selector (an override).
    void insert(const KSMethod* m);
    void clear();
    size_t size() const { return count_; }

private:
    struct Slot {
        KSSelector sel = nullptr;
        const KSMethod* method = nullptr;
    };
    size_t slotOf(KSSelector sel) const noexcept {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(sel) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }
    void grow();

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 63;
    size_t count_ = 0;
};

class KSClass : public KSObject {
public:
    using Factory = KSRef<KSObject> (*)();

    static KSClass* staticClass();
    KSClass* ksClass() const override { return staticClass(); }
    // KSClass's own class, once made (so a send can tell class objects apart cheaply).
    static inline KSClass* classClass_ = nullptr;

    const std::string& name() const { return name_; }
    KSClass* superclassOf() const { return super_; }
    bool isSubclassOfClass(const KSClass* other) const;
    // A fresh instance made by the default constructor; none for classes without one.
    KSRef<KSObject> createInstance() const { return factory_ ? factory_() : nullptr; }
    bool canCreateInstances() const { return factory_ != nullptr; }
    // Whether instances may answer messages the registered methods do not show (the class or
    // a superclass overrides respondsToSelector, as forwarding objects do): what an instance
    // answers must then be asked of the instance.
    bool answersWithoutMethods() const { return answersWithoutMethods_; }

    // Instance methods of this class and its superclasses.
    const KSMethod* instanceMethodForSelector(KSSelector sel) const { return instanceTable_.find(sel); }
    bool instancesRespondToSelector(KSSelector sel) const { return instanceMethodForSelector(sel) != nullptr; }
    KSRef<KSMethodSignature> instanceMethodSignatureForSelector(KSSelector sel) const;
    // What the class object answers: its class methods (inherited ones included), then the
    // instance methods that every class object has as an instance of KSClass.
    const KSMethod* classMethodForSelector(KSSelector sel) const;
    // The methods registered by this class itself, in registration order.
    const std::vector<std::unique_ptr<KSMethod>>& ownMethods() const { return methods_; }

    // Instance variable by exact name, searching the superclasses; none when absent.
    const KSIvar* instanceVariable(std::string_view name) const;
    // All instance variables, the superclasses' first, each class's in registration order.
    std::vector<const KSIvar*> instanceVariables() const;
    const std::vector<std::unique_ptr<KSIvar>>& ownInstanceVariables() const { return ivars_; }

    // Class objects describe themselves by name and answer class messages.
    KSRef<KSString> description() const override;
    bool respondsToSelector(KSSelector sel) const override;
    KSRef<KSMethodSignature> methodSignatureForSelector(KSSelector sel) const override;

    // Used by KS_DEFINE_CLASS: makes, fills and registers the class of T once.
    template <class T>
    static KSClass* define(const char* name, KSClass* super);

    KSClass(std::string name, KSClass* super, Factory factory);
    ~KSClass() override;

    // Registration entry points used by KSClassBuilder. A selector registered twice on the
    // same class keeps the later method.
    const KSMethod* addMethod(std::unique_ptr<KSMethod> method);
    const KSIvar* addIvar(std::unique_ptr<KSIvar> ivar);

    static void registerClass(KSClassBuilder<KSClass>& c);

private:
    void registerInTable();
    void rebuildTables();
    // Rebuilds this class's tables and those of every registered subclass.
    void rebuildTablesOfSubclasses();

    std::string name_;
    KSClass* super_;
    Factory factory_;
    bool registered_ = false;
    bool answersWithoutMethods_ = false;
    std::vector<std::unique_ptr<KSMethod>> methods_;
    std::vector<std::unique_ptr<KSIvar>> ivars_;
    std::unordered_map<std::string_view, const KSIvar*> ivarsByName_;
    KSMethodTable instanceTable_;
    KSMethodTable classTable_;
    template <class T>
    friend class KSClassBuilder;
};

// The template plumbing KSClassBuilder uses (type lists, invokers, ivar access). It needs the
// method and ivar types above, so it comes here and nowhere else.
#include "foundation/KSClassDetail.h"  // IWYU pragma: export

// Collects the reflective description of T: its methods, class methods and instance
// variables. Usable during registration (registerClass) and afterwards for categories.
template <class T>
class KSClassBuilder {
public:
    explicit KSClassBuilder(KSClass* cls) : cls_(cls) {}
    KSClass* ksClass() const { return cls_; }

    // An instance method: a member function of T or of a base of T, or a free function whose
    // first parameter is the receiver (a pointer to T or a base).
    template <class F>
    KSClassBuilder& method(std::string_view selector, F fn, const char* types = nullptr) {
        using Tr = ks_detail::FnTraits<F>;
        if constexpr (Tr::isMember) {
            static_assert(std::is_base_of_v<typename Tr::Class, T>, "member function of an unrelated class");
            add<F, ks_detail::Receiver::Member>(selector, fn, types, false);
        } else {
            using S = typename ks_detail::Split<typename Tr::Args>::First;
            static_assert(std::is_pointer_v<S> &&
                              std::is_base_of_v<std::remove_cv_t<std::remove_pointer_t<S>>, T>,
                          "a free function used as an instance method takes the receiver first");
            add<F, ks_detail::Receiver::FreeSelf>(selector, fn, types, false);
        }
        return *this;
    }

    // A property's two messages: "name" answered by the getter, and "setName:" (the name's first
    // letter capitalised) by the setter, each registered as method() registers it.
    template <class G, class S>
    KSClassBuilder& property(std::string_view name, G getter, S setter) {
        method(name, getter);
        std::string set = "set";
        set += name;
        if (set[3] >= 'a' && set[3] <= 'z') set[3] = static_cast<char>(set[3] - 'a' + 'A');
        set += ':';
        return method(set, setter);
    }

    // A class method: a static function, answered by the class object.
    template <class F>
    KSClassBuilder& classMethod(std::string_view selector, F fn, const char* types = nullptr) {
        using Tr = ks_detail::FnTraits<F>;
        static_assert(!Tr::isMember, "class methods are static functions");
        using First = typename ks_detail::Split<typename Tr::Args>::First;
        if constexpr (std::is_same_v<std::remove_cvref_t<First>, KSClassSelf>)
            add<F, ks_detail::Receiver::StaticClassSelf>(selector, fn, types, true);
        else
            add<F, ks_detail::Receiver::Static>(selector, fn, types, true);
        return *this;
    }

    // An instance variable, by a pointer to a data member of T or a base. Object variables
    // are KSRef (owned, writable) or raw pointers (borrowed, read only).
    template <class M, class C>
    KSClassBuilder& ivar(std::string_view name, M C::*member, const char* type = nullptr) {
        static_assert(!std::is_function_v<M>, "ivar() takes a data member");
        static_assert(std::is_base_of_v<C, T>, "data member of an unrelated class");
        using A = ks_detail::IvarAccess<T, M>;
        static_assert(A::code != 0 && A::code != 'v', "instance variable type has no object-model type code");
        static_assert(sizeof(member) <= 2 * sizeof(void*));
        std::string code(1, A::code);
        code = ks_detail::checkedTypes(code, type, "instance variable", name);
        KSIvar::Setter setter = nullptr;
        if constexpr (!A::borrowed && !std::is_const_v<M>) setter = &A::template set<C>;
        KSIvar::ObjectGetter objectGetter = nullptr;
        if constexpr (ks_detail::isPlainObjectType<M>()) objectGetter = &A::template getObject<C>;
        cls_->addIvar(std::make_unique<KSIvar>(std::string(name), code[0], &A::template get<C>, setter, &member,
                                               sizeof(member), cls_, objectGetter));
        return *this;
    }

private:
    template <class F, ks_detail::Receiver Kind>
    void add(std::string_view selector, F fn, const char* types, bool classMethod) {
        using Tr = ks_detail::FnTraits<F>;
        using MP = ks_detail::MessageParams<Kind, typename Tr::Args>;
        using Params = typename MP::type;
        using Inv = ks_detail::Invoker<T, F, Kind, MP::variadic, Params, typename ks_detail::SeqOf<Params>::type>;
        static_assert(sizeof(F) <= 2 * sizeof(void*));
        std::string t = ks_detail::typesFor<typename Tr::Result>(Params{});
        t = ks_detail::checkedTypes(t, types, "method", selector);
        KSMethod::ObjectGetter getter = nullptr;
        if constexpr (Inv::answersObjectDirectly()) getter = &Inv::getObject;
        cls_->addMethod(std::make_unique<KSMethod>(KSSelectorFromString(selector), std::move(t), &Inv::invoke, &fn,
                                                   sizeof(F), classMethod, MP::variadic, cls_, getter));
    }

    KSClass* cls_;
};

template <class T>
KSClass* KSClass::define(const char* name, KSClass* super) {
    Factory factory = nullptr;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        factory = []() -> KSRef<KSObject> { return KSMake<T>(); };
    }
    // Classes live until the process ends.
    auto* cls = new KSClass(name, super, factory);
    cls->retain();
    if (!std::is_same_v<decltype(&T::respondsToSelector), decltype(&KSObject::respondsToSelector)>)
        cls->answersWithoutMethods_ = true;
    if constexpr (requires(KSClassBuilder<T>& b) { T::registerClass(b); }) {
        KSClassBuilder<T> builder(cls);
        T::registerClass(builder);
    }
    cls->registerInTable();
    return cls;
}

#define KS_DEFINE_CLASS(Self)                                                            \
    /* ks_cast trusts the class chain to follow the C++ bases. */                        \
    static_assert(std::is_base_of_v<Self::KSSuper, Self>, #Self "'s superclass is not a C++ base"); \
    KSClass* Self::staticClass() {                                                       \
        static KSClass* cls = Self::ksClassCache_ =                                      \
            KSClass::define<Self>(#Self, Self::KSSuper::staticClass());                  \
        return cls;                                                                      \
    }
