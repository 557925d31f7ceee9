#pragma once
// A value crossing the reflective boundary: one of the object model's type codes with its
// payload. Invocations, key-value coding and the script bridge move arguments, results and
// instance variables around as KSValue; the templates in KSClass.h turn them into the C++
// types of a member function and back.
//
// Type codes (the first character of a type string):
//   '@' object (held with a reference)   '#' class            ':' selector
//   'c' signed 8-bit, also bool          'C' unsigned 8-bit
//   's' signed 16-bit                    'S' unsigned 16-bit
//   'i' signed 32-bit                    'I' unsigned 32-bit
//   'l' signed 32-bit "long"             'L' unsigned 32-bit "long"
//   'f' float                            'd' double
//   '*' pointer to characters            '^' other pointer
//   'v' no value
//
// C++ types map to codes as ksTypeCode<T>() says: bool/char/signed char 'c', unsigned char 'C',
// short 's', unsigned short 'S', int and long/long long 'i', unsigned and unsigned long/
// unsigned long long (so size_t) 'I', float 'f', double 'd', void 'v', KSSelector ':',
// KSClass* and KSRef<KSClass> '#', pointers and KSRef of other KSObject classes '@',
// const char*/char* '*', other object pointers '^', enums as their underlying type.
// std::string and std::string_view travel as '@' (a KSString).
//
// 'l' and 'L': KSLong is int32_t, the same C++ type as int, so no template can tell them
// apart and deduction always says 'i'/'I'. A method or ivar that must report 'l'/'L' says so
// with an explicit type string at registration (see KSClassBuilder); 'l' shares 'i''s
// storage and 'L' 'I''s, so nothing but the reported code changes.
//
// 64-bit C++ integers (counts and indexes are size_t) travel under 'i'/'I', the codes that key-
// value coding and the script bridge understand. The value keeps all 64 bits until it is
// converted, so a size_t result handed back to a size_t parameter arrives unchanged; a
// conversion to another integer code cuts it to that code's width, and as an object it
// becomes a KSNumber of the 32-bit kind when it fits, else a double number.
//
// Conversion rules (KSValue::convertTo; the same rules apply to invocation arguments, perform
// arguments and results, and ivar writes):
//   - same code: unchanged. 'i'<->'l' and 'I'<->'L' are numerically identical.
//   - number -> number: the C conversion (integers wrap to the target width; a floating value
//     is truncated toward zero, NaN gives 0 and out-of-range values saturate at 64 bits
//     before wrapping); to 'c' from a bool it is 0 or 1.
//   - number -> '@': a KSNumber made from the source code (numberWithChar:, numberWithInt:,
//     numberWithLong:, ...).
//   - '@' -> number: none and PVNull give 0; a KSNumber gives its value; a KSString gives its
//     longLongValue for integer codes and its floatValue/doubleValue for 'f'/'d'; any other
//     object is not convertible.
//   - '@' -> '#': none or a class object. '@' -> ':': none, or a KSString naming the selector
//     (registered if new). '@' -> '*' or '^': only none (a null pointer).
//   - '#' -> '@': the class object. ':' -> '@': a KSString of the selector's name.
//     '*' -> '@': a KSString from the UTF-8 text (none for a null pointer). 'v' -> '@': none.
//   - everything else is not convertible: convertTo answers false, the raising forms raise
//     KSInvalidArgumentException whose reason starts with "*** Value of type".

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/KSObject.h"

class KSValue;

namespace ks_detail {
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<KSRef<T>> : std::true_type {
    using Pointee = T;
};
template <class T>
concept Complete = requires { sizeof(T); };
template <class T>
constexpr char typeCodeOfPointee() {
    using P = std::remove_cv_t<T>;
    static_assert(!std::is_class_v<P> || Complete<P>,
                  "a pointer to a class in a registered method or ivar needs the class's full definition: "
                  "include its header where registerClass is defined");
    if constexpr (std::is_same_v<P, KSClass>)
        return '#';
    else if constexpr (std::is_class_v<P> && !Complete<P>)
        return '@';
    else if constexpr (std::is_base_of_v<KSObject, P>)
        return '@';
    else if constexpr (std::is_same_v<P, char>)
        return '*';
    else if constexpr (std::is_function_v<P>)
        return 0;
    else
        return '^';
}
}  // namespace ks_detail

// The type code a C++ parameter, result or member of type T travels as; 0 when T has none
// (structures, references to non-const, function pointers).
template <class T>
constexpr char ksTypeCode() {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<D>)
        return 'v';
    else if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, char> || std::is_same_v<D, signed char>)
        return 'c';
    else if constexpr (std::is_same_v<D, unsigned char>)
        return 'C';
    else if constexpr (std::is_same_v<D, short>)
        return 's';
    else if constexpr (std::is_same_v<D, unsigned short>)
        return 'S';
    else if constexpr (std::is_same_v<D, int> || std::is_same_v<D, long> || std::is_same_v<D, long long>)
        return 'i';
    else if constexpr (std::is_same_v<D, unsigned> || std::is_same_v<D, unsigned long> ||
                       std::is_same_v<D, unsigned long long>)
        return 'I';
    else if constexpr (std::is_same_v<D, float>)
        return 'f';
    else if constexpr (std::is_same_v<D, double>)
        return 'd';
    else if constexpr (std::is_enum_v<D>)
        return ksTypeCode<std::underlying_type_t<D>>();
    else if constexpr (std::is_same_v<D, KSSelector>)
        return ':';
    else if constexpr (std::is_pointer_v<D>)
        return ks_detail::typeCodeOfPointee<std::remove_pointer_t<D>>();
    else if constexpr (ks_detail::IsRef<D>::value)
        return ks_detail::typeCodeOfPointee<typename ks_detail::IsRef<D>::Pointee>();
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return '@';
    else
        return 0;
}

// Whether c is a code KSValue can hold ('v' included).
bool KSIsValueTypeCode(char c);
// Whether c is one of the numeric codes (c C s S i I l L f d).
inline bool KSIsNumericTypeCode(char c) {
    switch (c) {
    case 'c': case 'C': case 's': case 'S': case 'i': case 'I': case 'l': case 'L': case 'f': case 'd':
        return true;
    default:
        return false;
    }
}

class KSValue {
public:
    KSValue() noexcept : type_('v') { u_.i = 0; }
    KSValue(std::nullptr_t) noexcept : type_('@') { u_.o = nullptr; }
    KSValue(const KSValue& o) noexcept : type_(o.type_), u_(o.u_) {
        if (type_ == '@' && u_.o) u_.o->retain();
    }
    KSValue(KSValue&& o) noexcept : type_(o.type_), u_(o.u_) { o.type_ = 'v'; }
    ~KSValue() {
        if (type_ == '@' && u_.o) u_.o->release();
    }
    // The old object is released last: its destructor may reach the value being assigned.
    KSValue& operator=(const KSValue& o) noexcept {
        KSObject* old = type_ == '@' ? u_.o : nullptr;
        if (o.type_ == '@' && o.u_.o) o.u_.o->retain();
        type_ = o.type_;
        u_ = o.u_;
        if (old) old->release();
        return *this;
    }
    KSValue& operator=(KSValue&& o) noexcept {
        if (this != &o) {
            KSObject* old = type_ == '@' ? u_.o : nullptr;
            type_ = o.type_;
            u_ = o.u_;
            o.type_ = 'v';
            if (old) old->release();
        }
        return *this;
    }
    void swap(KSValue& o) noexcept {
        std::swap(type_, o.type_);
        std::swap(u_, o.u_);
    }

    // Any C++ value with a type code: KSValue(3) is 'i', KSValue(true) 'c', KSValue(str) '@'.
    template <class T>
        requires(ksTypeCode<T>() != 0 && !std::is_same_v<std::remove_cvref_t<T>, KSValue> &&
                 !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>)
    KSValue(T&& v);

    // Explicit makers for the codes no C++ type deduces.
    static KSValue withLong(int32_t v) { return integer('l', v); }
    static KSValue withUnsignedLong(uint32_t v) { return integer('L', v); }
    // A zero of the given code: 0, 0.0, none, a null pointer, or no value for 'v'.
    static KSValue zero(char code);
    // Integer of a numeric code; the value is cut to the code's 32-bit (or less) width.
    static KSValue integer(char code, int64_t v);
    static KSValue floating(char code, double v);
    // Takes over one reference the caller owns.
    static KSValue adoptObject(KSObject* o) noexcept {
        KSValue v(nullptr);
        v.u_.o = o;
        return v;
    }

    char type() const noexcept { return type_; }
    // Re-labels 'i' as 'l' and 'I' as 'L' (or back), which share their storage; any other
    // pair is left alone. Used where an explicit type string says 'l' for an int.
    void relabel(char code) noexcept {
        if ((type_ == 'i' || type_ == 'l') && (code == 'i' || code == 'l')) type_ = code;
        if ((type_ == 'I' || type_ == 'L') && (code == 'I' || code == 'L')) type_ = code;
    }
    bool isVoid() const noexcept { return type_ == 'v'; }
    bool isObject() const noexcept { return type_ == '@'; }
    bool isNumeric() const noexcept { return KSIsNumericTypeCode(type_); }

    // Raw payload readers; each answers zero/none when the value is of another kind.
    KSObject* object() const noexcept { return type_ == '@' ? u_.o : nullptr; }
    KSClass* classValue() const noexcept { return type_ == '#' ? u_.c : nullptr; }
    KSSelector selector() const noexcept { return type_ == ':' ? u_.s : nullptr; }
    const char* cString() const noexcept { return type_ == '*' ? u_.str : nullptr; }
    void* pointer() const noexcept { return type_ == '^' ? u_.p : nullptr; }
    // Numeric payload as the C conversions give it; 0 for non-numeric values.
    int64_t integerValue() const noexcept {
        if (isFloating()) return floatingToInteger(u_.d);
        return isNumeric() ? u_.i : 0;
    }
    uint64_t unsignedIntegerValue() const noexcept { return static_cast<uint64_t>(integerValue()); }
    double doubleValue() const noexcept;
    bool boolValue() const noexcept { return isNumeric() ? (isFloating() ? doubleValue() != 0 : u_.i != 0) : object() != nullptr; }

    // The conversion rules above. Answers false (out untouched) when not convertible.
    bool convertTo(char code, KSValue& out) const;
    // Same, raising KSInvalidArgumentException when not convertible.
    KSValue convertedTo(char code) const;
    // The value as an object ('@' conversion); raises when not convertible.
    KSRef<KSObject> toObject() const;
    // Moves the object out of an '@' value (leaving none); otherwise toObject().
    KSRef<KSObject> takeObject() {
        if (type_ != '@') return toObject();
        return KSRef<KSObject>::adopt(std::exchange(u_.o, nullptr));
    }
    // An '@' value that does not hold a reference: for argument arrays whose objects the
    // caller keeps alive. Must be disposed of with forgetBorrowed(), never destroyed normally.
    static void constructBorrowed(void* where, KSObject* o) noexcept {
        auto* v = static_cast<KSValue*>(::new (where) KSValue());
        v->type_ = '@';
        v->u_.o = o;
    }
    void forgetBorrowed() noexcept { type_ = 'v'; }

    // The value converted to T's code and unpacked: v.as<int>(), v.as<KSRef<KSString>>().
    // Raises when not convertible, including an object of another class than T asks for.
    // A raw object pointer (as<KSString*>()) is borrowed from this value, so it is only given
    // for '@' values (and none/classes); ask for a KSRef to get a converted object.
    template <class T>
    T as() const;

    // Same code and equal payload (objects by isEqual).
    bool isEqual(const KSValue& o) const;
    // Text for messages and traces: the object's description, the number, the selector name.
    std::string debugDescription() const;

private:
    bool isFloating() const noexcept { return type_ == 'f' || type_ == 'd'; }
    // NaN is 0; values beyond the 64-bit range saturate.
    static int64_t floatingToInteger(double d) noexcept;

    char type_;
    union Payload {
        int64_t i;  // every integer code: sign- or zero-extended; unsigned codes as bit pattern
        double d;   // 'f' and 'd'
        KSObject* o;
        KSClass* c;
        KSSelector s;
        const char* str;
        void* p;
    } u_;

    template <class T>
    friend struct KSValueCodec;
};

[[noreturn]] void KSRaiseValueNotConvertible(char from, char to);
// Raised when an object argument is not of the class a method's parameter declares.
[[noreturn]] void KSRaiseObjectNotOfClass(const KSObject* value, const KSClass* expectedClass);
// The KSString holding UTF-8 text, and the UTF-8 text of an object that is a KSString
// (raises KSInvalidArgumentException for any other object; none gives "").
KSValue KSValueFromUTF8(std::string_view utf8);
std::string KSValueToUTF8(const KSValue& v);

// Moves one C++ type in and out of a KSValue whose code is already ksTypeCode<T>().
template <class T>
struct KSValueCodec {
    using D = std::remove_cvref_t<T>;
    static constexpr char code = ksTypeCode<T>();
    static_assert(code != 0, "this C++ type has no object-model type code");

    static KSValue pack(T v) {
        KSValue out;
        if constexpr (code == '@') {
            if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
                return KSValueFromUTF8(v);
            } else if constexpr (ks_detail::IsRef<D>::value) {
                out.type_ = '@';
                if constexpr (std::is_rvalue_reference_v<T&&> && !std::is_const_v<std::remove_reference_t<T>>)
                    out.u_.o = static_cast<KSObject*>(
                        const_cast<std::remove_cv_t<typename ks_detail::IsRef<D>::Pointee>*>(v.leak()));
                else {
                    out.u_.o = static_cast<KSObject*>(const_cast<std::remove_cv_t<typename ks_detail::IsRef<D>::Pointee>*>(v.get()));
                    if (out.u_.o) out.u_.o->retain();
                }
            } else {
                out.type_ = '@';
                out.u_.o = const_cast<KSObject*>(static_cast<const KSObject*>(v));
                if (out.u_.o) out.u_.o->retain();
            }
        } else if constexpr (code == '#') {
            out.type_ = '#';
            if constexpr (ks_detail::IsRef<D>::value)
                out.u_.c = v.get();
            else
                out.u_.c = const_cast<KSClass*>(v);
        } else if constexpr (code == ':') {
            out.type_ = ':';
            out.u_.s = v;
        } else if constexpr (code == '*') {
            out.type_ = '*';
            out.u_.str = v;
        } else if constexpr (code == '^') {
            out.type_ = '^';
            out.u_.p = const_cast<void*>(static_cast<const void*>(v));
        } else if constexpr (code == 'f' || code == 'd') {
            out.type_ = code;
            out.u_.d = static_cast<double>(v);
        } else if constexpr (std::is_same_v<D, bool>) {
            out.type_ = 'c';
            out.u_.i = v ? 1 : 0;
        } else {
            static_assert(std::is_integral_v<D> || std::is_enum_v<D>);
            out.type_ = code;
            if constexpr (std::is_enum_v<D>)
                out.u_.i = static_cast<int64_t>(static_cast<std::underlying_type_t<D>>(v));
            else
                out.u_.i = static_cast<int64_t>(v);
        }
        return out;
    }

    // What a parameter of type T receives from a value of code `code` (not checked here).
    // Object pointers are checked against the declared class.
    static auto unpack(const KSValue& v) {
        if constexpr (code == '@') {
            if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
                return KSValueToUTF8(v);
            } else if constexpr (ks_detail::IsRef<D>::value) {
                using P = std::remove_cv_t<typename ks_detail::IsRef<D>::Pointee>;
                return KSRef<typename ks_detail::IsRef<D>::Pointee>::retain(objectAs<P>(v.u_.o));
            } else {
                using P = std::remove_cv_t<std::remove_pointer_t<D>>;
                return static_cast<D>(objectAs<P>(v.u_.o));
            }
        } else if constexpr (code == '#') {
            if constexpr (ks_detail::IsRef<D>::value)
                return D(v.u_.c);
            else
                return static_cast<D>(v.u_.c);
        } else if constexpr (code == ':') {
            return v.u_.s;
        } else if constexpr (code == '*') {
            return const_cast<D>(v.u_.str);
        } else if constexpr (code == '^') {
            return static_cast<D>(v.u_.p);
        } else if constexpr (code == 'f' || code == 'd') {
            return static_cast<D>(v.u_.d);
        } else if constexpr (std::is_same_v<D, bool>) {
            return v.u_.i != 0;
        } else if constexpr (std::is_enum_v<D>) {
            return static_cast<D>(static_cast<std::underlying_type_t<D>>(v.u_.i));
        } else {
            return static_cast<D>(v.u_.i);
        }
    }

    template <class P>
    static P* objectAs(KSObject* o) {
        if constexpr (std::is_same_v<P, KSObject>) {
            return o;
        } else {
            if (!o) return nullptr;
            if (auto* p = ks_cast<P>(o)) return p;
            KSRaiseObjectNotOfClass(o, P::staticClass());
        }
    }
};

template <class T>
    requires(ksTypeCode<T>() != 0 && !std::is_same_v<std::remove_cvref_t<T>, KSValue> &&
             !std::is_same_v<std::remove_cvref_t<T>, std::nullptr_t>)
KSValue::KSValue(T&& v) : KSValue(KSValueCodec<T&&>::pack(std::forward<T>(v))) {}

template <class T>
T KSValue::as() const {
    constexpr char code = ksTypeCode<T>();
    static_assert(code != 0 && code != 'v', "as<T>() needs a C++ type with a type code");
    if (type_ == code) return KSValueCodec<T>::unpack(*this);
    if constexpr (code == '@' && std::is_pointer_v<std::remove_cvref_t<T>>) {
        // A raw pointer cannot keep a converted object (a new number, say) alive: only none
        // and class objects, which live for the whole process, are handed out this way.
        if (type_ != 'v' && type_ != '#') KSRaiseValueNotConvertible(type_, code);
    }
    return KSValueCodec<T>::unpack(convertedTo(code));
}
