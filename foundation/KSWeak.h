#pragma once
// A handle that refers to an object without keeping it alive: it answers the object while some
// KSRef holds it, and none once the last one has let go. It is the tool for a link that points
// back at an owner (an element at the controller above it, a store at the application that owns
// it), where a KSRef would make a cycle that nothing frees.
//
// All weak handles to one object share a small block, made when the first one is taken and
// freed when both the object and the last handle are gone. Only objects that are referred to weakly carry a mark, and only they
// look their block up when they go; retain and release do not know about weak handles at all.
// An object counts as gone as soon as its count is zero, so a handle never answers an object
// that is being destroyed (nor a fresh one that no KSRef has taken yet). Single-threaded, like
// the counts.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/KSObject.h"

// What the weak handles to one object share.
class KSWeakBlock {
public:
    // The block of `object` with one more handle on it, made on the object's first weak handle.
    static KSWeakBlock* acquire(KSObject* object);
    void retainHandle() noexcept { ++handles_; }
    void releaseHandle() noexcept {
        if (--handles_ == 0) dispose();
    }
    KSObject* object() const noexcept { return object_ && object_->retainCount() ? object_ : nullptr; }

    // For ~KSObject, on an object that handles refer to: they answer none from now on.
    static void objectDestroyed(const KSObject* object) noexcept;

private:
    explicit KSWeakBlock(KSObject* object) noexcept : object_(object) {}
    void dispose() noexcept;

    KSObject* object_;
    uint32_t handles_ = 1;
};

template <class T>
class KSWeak {
public:
    KSWeak() noexcept = default;
    KSWeak(std::nullptr_t) noexcept {}
    explicit KSWeak(T* object)
        : block_(object ? KSWeakBlock::acquire(const_cast<std::remove_const_t<T>*>(object)) : nullptr) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    KSWeak(const KSRef<U>& object) : KSWeak(static_cast<T*>(object.get())) {}
    KSWeak(const KSWeak& o) noexcept : block_(o.block_) {
        if (block_) block_->retainHandle();
    }
    KSWeak(KSWeak&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    KSWeak(const KSWeak<U>& o) noexcept : block_(o.block_) {
        if (block_) block_->retainHandle();
    }
    ~KSWeak() {
        if (block_) block_->releaseHandle();
    }

    KSWeak& operator=(KSWeak o) noexcept {
        std::swap(block_, o.block_);
        return *this;
    }

    // The object while a KSRef holds it, else none. Borrowed: hold it in a KSRef (or use lock)
    // across anything that might release it.
    T* get() const noexcept {
        static_assert(std::is_base_of_v<KSObject, std::remove_const_t<T>>, "weak handles refer to KSObjects");
        return block_ ? static_cast<T*>(block_->object()) : nullptr;
    }
    KSRef<T> lock() const { return KSRef<T>::retain(get()); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    void reset() noexcept { *this = KSWeak(); }

private:
    template <class U>
    friend class KSWeak;
    KSWeakBlock* block_ = nullptr;
};
