#pragma once
// Intrusive reference-counted handle. A null KSRef means "none".
//
// Convention across the tree: parameters are borrowed raw pointers (const KSString*,
// KSObject*), results that the caller keeps are KSRef. Every KSRef made from a raw pointer
// says which count it holds:
//   KSMake<T>(...)                      a new object (which starts with a count of zero);
//   KSRetain(p) or KSRef<T>::retain(p)  a borrowed pointer, taking a count of its own;
//   KSRef<T>::adopt(p)                  a count the caller already owns (the reverse of leak).
// There is no constructor from a raw pointer, so none of these hides in a conversion. Do not
// wrap `this` in a KSRef inside a constructor.

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

class KSClass;

template <class T>
class KSRef {
public:
    KSRef() noexcept = default;
    KSRef(std::nullptr_t) noexcept {}
    KSRef(const KSRef& o) noexcept : KSRef(o.p_) {}
    KSRef(KSRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    KSRef(const KSRef<U>& o) noexcept : KSRef(o.get()) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    KSRef(KSRef<U>&& o) noexcept : p_(o.leak()) {}
    ~KSRef() { if (p_) p_->release(); }

    KSRef& operator=(KSRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    // Gives up the reference without releasing it; the caller owns one count.
    [[nodiscard]] T* leak() noexcept { return std::exchange(p_, nullptr); }
    // Takes over one count the caller owns (the reverse of leak), without retaining again.
    [[nodiscard]] static KSRef adopt(T* p) noexcept {
        KSRef r;
        r.p_ = p;
        return r;
    }
    // Takes one more count on a borrowed object. Spelled out so that a retain is visible where
    // it happens, rather than hidden in a conversion from a raw pointer.
    [[nodiscard]] static KSRef retain(T* p) noexcept { return KSRef(p); }

    // Identity comparison; value equality is isEqual().
    template <class U>
    bool operator==(const KSRef<U>& o) const noexcept { return p_ == o.get(); }
    bool operator==(std::nullptr_t) const noexcept { return p_ == nullptr; }
    bool operator==(const T* o) const noexcept { return p_ == o; }

private:
    // Shared by retain and the copying constructors; everyone else goes through retain.
    explicit KSRef(T* p) noexcept : p_(p) { if (p_) p_->retain(); }

    T* p_ = nullptr;
};

// KSRef<T>::retain with T deduced from the pointer.
template <class T>
[[nodiscard]] KSRef<T> KSRetain(T* p) noexcept {
    return KSRef<T>::retain(p);
}

template <class T, class... A>
KSRef<T> KSMake(A&&... a) {
    return KSRef<T>::retain(new T(std::forward<A>(a)...));
}

// The one checked cast: none when the object is not a T. Where T declares its own class
// (KS_DECLARE_CLASS) and the cast runs down from a KSObject type, the object's class chain
// answers: a walk of a few pointers, where dynamic_cast compares type names. Any other cast (to
// a C++ class without a class of its own, across to an interface) is C++'s own.
template <class T, class U>
T* ks_cast(U* u) {
    using To = std::remove_const_t<T>;
    using From = std::remove_const_t<U>;
    if constexpr (requires { typename To::KSSelf; typename From::KSSelf; }) {
        if constexpr (std::is_base_of_v<From, To> && std::is_same_v<typename To::KSSelf, To>) {
            if (!u) return nullptr;
            if constexpr (std::is_same_v<From, To>) {
                return u;
            } else {
                KSClass* cls = To::ksClassCache_;
                return u->isKindOfClass(cls ? cls : To::staticClass()) ? static_cast<T*>(u) : nullptr;
            }
        } else {
            return dynamic_cast<T*>(u);
        }
    } else {
        return dynamic_cast<T*>(u);
    }
}
template <class T, class U>
KSRef<T> ks_cast(const KSRef<U>& u) {
    return KSRef<T>::retain(ks_cast<T>(u.get()));
}

template <class T>
struct std::hash<KSRef<T>> {
    size_t operator()(const KSRef<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
