/*
 * Carries a single formatter argument as a tagged union. Each constructor picks the Kind from the
 * C++ type and stores the value in the matching member, and the formatter reads only the member
 * its kind names. Signed integers, bools and enums widen to long long, unsigned integers to
 * unsigned long long and float to double. KSObject subclasses, raw or held in a KSRef, become
 * Object.
 */
#pragma once
// Arguments of KSString::format: printf conversions plus "%@" (an object's description).
// Every message, log line and trace goes through the one formatter in KSFormat.cpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/KSRef.h"

class KSObject;

struct KSFormatArg {
    enum class Kind { Signed, Unsigned, Double, CString, Object, Pointer };
    Kind kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;  // UTF-8, may be null
        const KSObject* o;  // may be null ("(null)" for %@)
        const void* p;
    };

    // A bool becomes Signed, so %d prints 0 or 1. The unsigned template explicitly excludes bool,
    // so this overload handles it.
    KSFormatArg(bool v) : kind(Kind::Signed), i(v) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_signed_v<T>)
    KSFormatArg(T v) : kind(Kind::Signed), i(v) {}
    template <class T>
        requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
    KSFormatArg(T v) : kind(Kind::Unsigned), u(v) {}
    // Enums pass their underlying value as Signed, so they print with %d.
    template <class T>
        requires std::is_enum_v<T>
    KSFormatArg(T v) : kind(Kind::Signed), i(static_cast<long long>(v)) {}
    KSFormatArg(float v) : kind(Kind::Double), d(v) {}
    KSFormatArg(double v) : kind(Kind::Double), d(v) {}
    KSFormatArg(const char* v) : kind(Kind::CString), s(v) {}
    // Only the c_str() pointer is stored, so the string must outlive the formatting call.
    KSFormatArg(const std::string& v) : kind(Kind::CString), s(v.c_str()) {}
    KSFormatArg(const KSObject* v) : kind(Kind::Object), o(v) {}
    template <class T>
        requires std::is_base_of_v<KSObject, T>
    KSFormatArg(const T* v) : kind(Kind::Object), o(v) {}
    template <class T>
        requires std::is_base_of_v<KSObject, T>
    KSFormatArg(const KSRef<T>& v) : kind(Kind::Object), o(v.get()) {}
    // A literal nullptr is an Object, so it prints "(null)" under %@ or %s.
    KSFormatArg(std::nullptr_t) : kind(Kind::Object), o(nullptr) {}
    KSFormatArg(const void* v) : kind(Kind::Pointer), p(v) {}
};
