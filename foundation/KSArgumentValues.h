#pragma once
// The argument values of one message send, made in place on the stack. A send constructs and
// destroys only the slots it fills: most sends carry none or one argument, and a full array of
// default values would cost more than the call itself.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/KSClass.h"
#include "foundation/KSValue.h"

// Up to N values of T, pushed in order and destroyed with the array. Pushing more than N is
// the caller's error.
template <class T, size_t N>
class KSInPlaceArray {
public:
    KSInPlaceArray() = default;
    KSInPlaceArray(const KSInPlaceArray&) = delete;
    KSInPlaceArray& operator=(const KSInPlaceArray&) = delete;
    ~KSInPlaceArray() {
        for (size_t i = 0; i < n_; ++i) (*this)[i].~T();
    }

    void push(T value) { ::new (nextSlot()) T(std::move(value)); }
    T& operator[](size_t i) { return *std::launder(reinterpret_cast<T*>(&storage_[i * sizeof(T)])); }
    // None while empty.
    T* data() { return n_ ? &(*this)[0] : nullptr; }
    size_t size() const { return n_; }

protected:
    unsigned char* nextSlot() { return &storage_[n_++ * sizeof(T)]; }

private:
    alignas(T) unsigned char storage_[N * sizeof(T)];
    size_t n_ = 0;
};

// The values a method's invoke() takes: each of its parameter's type code.
class KSArgumentValues : public KSInPlaceArray<KSValue, KSMaxMessageArguments> {
public:
    ~KSArgumentValues() {
        for (size_t i = 0; i < size(); ++i)
            if (borrowed_ & (uint32_t{1} << i)) (*this)[i].forgetBorrowed();
    }

    // The value as one of the code: converted when it is of another type (raising
    // KSInvalidArgumentException when it does not convert, as KSValue::convertedTo does).
    void pushConverted(KSValue value, char code) {
        if (value.type() == code)
            push(std::move(value));
        else
            push(value.convertedTo(code));
    }
    // An object the caller keeps alive for the duration of the send, held without a reference.
    void pushBorrowedObject(KSObject* o) {
        borrowed_ |= uint32_t{1} << size();
        KSValue::constructBorrowed(nextSlot(), o);
    }

private:
    static_assert(KSMaxMessageArguments <= 32, "one bit per argument marks the borrowed ones");
    uint32_t borrowed_ = 0;
};
