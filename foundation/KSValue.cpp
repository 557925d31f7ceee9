/*
 * Converts KSValue, a value tagged by a one-character type code, between numeric codes, objects,
 * classes, selectors, C strings and void. Numbers are held as an int64 in u_.i or a double in
 * u_.d; integer and floating build them, each handing off to the other when the code belongs to
 * the other kind. convertTo is the conversion table and returns false where no rule applies, while
 * convertedTo and toObject raise instead. Objects become numbers through numberFromObject, and
 * numbers become objects through numberFor.
 */
#include "foundation/KSValue.h"

#include <cmath>
#include <limits>

#include "foundation/KSClass.h"
#include "foundation/KSException.h"
#include "foundation/KSNumber.h"
#include "foundation/KSString.h"
#include "foundation/PVNull.h"

// The set of type codes zero and convertTo accept; any other character is not a value type.
bool KSIsValueTypeCode(char c) {
    switch (c) {
    case '@': case '#': case ':': case 'c': case 'C': case 's': case 'S': case 'i': case 'I':
    case 'l': case 'L': case 'f': case 'd': case 'v': case '*': case '^':
        return true;
    default:
        return false;
    }
}


namespace {

// Cuts an integer to the width of a code, as a C conversion to that type would.
int64_t cutToCode(char code, int64_t v) {
    // For example 'C' with 300 gives 44 and 'c' with 200 gives -56; 'l' and 'L' are cut to 32 bits
    // like 'i' and 'I', and unlisted codes pass the value through.
    switch (code) {
    case 'c': return static_cast<signed char>(v);
    case 'C': return static_cast<unsigned char>(v);
    case 's': return static_cast<short>(v);
    case 'S': return static_cast<unsigned short>(v);
    case 'i': case 'l': return static_cast<int32_t>(v);
    case 'I': case 'L': return static_cast<uint32_t>(v);
    default: return v;
    }
}

bool isUnsignedCode(char c) { return c == 'C' || c == 'S' || c == 'I' || c == 'L'; }


bool isFloatingCode(char c) { return c == 'f' || c == 'd'; }

// Boxes a numeric value as the KSNumber for its code; non-numeric codes give null.
KSRef<KSObject> numberFor(char code, int64_t i, double d) {
    switch (code) {
    case 'c': return KSNumber::numberWithChar(static_cast<signed char>(i));
    case 'C': return KSNumber::numberWithUnsignedChar(static_cast<unsigned char>(i));
    case 's': return KSNumber::numberWithShort(static_cast<short>(i));
    case 'S': return KSNumber::numberWithUnsignedShort(static_cast<unsigned short>(i));
    // 'i' and 'I' may carry a 64-bit C++ value; one beyond 32 bits becomes a double number.
    case 'i': case 'l':
        // A value outside the 32-bit signed range is boxed as a double, so its magnitude is kept
        // rather than cut.
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
            return KSNumber::numberWithDouble(static_cast<double>(i));
        return code == 'i' ? KSNumber::numberWithInt(static_cast<int>(i)) : KSNumber::numberWithLong(static_cast<KSLong>(i));
    case 'I': case 'L':
        // The unsigned cast turns a negative i into a huge value, so it also takes the double
        // branch.
        if (static_cast<uint64_t>(i) > std::numeric_limits<uint32_t>::max())
            return KSNumber::numberWithDouble(static_cast<double>(static_cast<uint64_t>(i)));
        return code == 'I' ? KSNumber::numberWithUnsignedInt(static_cast<unsigned>(i))
                           : KSNumber::numberWithUnsignedLong(static_cast<KSULong>(i));
    case 'f': return KSNumber::numberWithFloat(static_cast<float>(d));
    case 'd': return KSNumber::numberWithDouble(d);
    default: return nullptr;
    }
}

// A number read from an object for a numeric code; false when the object has no number.
bool numberFromObject(const KSObject* o, char code, KSValue& out) {
    // A null-like object counts as zero of the requested code, so nil converts to 0 rather than
    // failing.
    if (KSIsNull(o)) {
        out = KSValue::zero(code);
        return true;
    }
    // The number is first read into one of three carriers chosen by its own type code (double,
    // 32-bit unsigned, 32-bit signed) and then converted to code, so cutting follows the same
    // rules as convertTo.
    if (auto* n = ks_cast<const KSNumber>(o)) {
        switch (n->typeCode()) {
        case 'f': case 'd':
            out = KSValue::floating('d', n->doubleValue()).convertedTo(code);
            return true;
        case 'C': case 'S': case 'I': case 'L':
            out = KSValue::integer('I', n->unsignedIntValue()).convertedTo(code);
            return true;
        default:
            out = KSValue::integer('i', n->intValue()).convertedTo(code);
            return true;
        }
    }
    // Strings are parsed: 'f' and 'd' through the floating parsers, every other numeric code
    // through longLongValue, so "300" read for 'C' gives 44 and "abc" gives 0.
    if (auto* s = ks_cast<const KSString>(o)) {
        if (code == 'f')
            out = KSValue::floating('f', s->floatValue());
        else if (code == 'd')
            out = KSValue::floating('d', s->doubleValue());
        else
            out = KSValue::integer(code, s->longLongValue());  // cut as a C conversion would
        return true;
    }
    return false;
}

}  // namespace

// 'v' and codes outside KSIsValueTypeCode return a default-constructed KSValue; floating codes
// clear the double member, all others the integer member.
KSValue KSValue::zero(char code) {
    KSValue v;
    if (code == 'v' || !KSIsValueTypeCode(code)) return v;
    v.type_ = code;
    if (isFloatingCode(code))
        v.u_.d = 0;
    else
        v.u_.i = 0;  // also clears every pointer member
    return v;
}

// Floating codes forward to floating and the rest are cut with cutToCode, so integer('C', 300)
// holds 44. integer and floating never loop, because each forwards only codes of the other kind.
KSValue KSValue::integer(char code, int64_t i) {
    if (isFloatingCode(code)) return floating(code, static_cast<double>(i));
    KSValue v;
    v.type_ = code;
    v.u_.i = cutToCode(code, i);
    return v;
}

// An 'f' value is rounded to float precision and stored back as a double, so floating('f', 0.1)
// holds 0.1f widened, not 0.1; non-floating codes go through floatingToInteger and then integer.
KSValue KSValue::floating(char code, double d) {
    if (!isFloatingCode(code)) return integer(code, KSValue::floatingToInteger(d));
    KSValue v;
    v.type_ = code;
    v.u_.d = code == 'f' ? static_cast<double>(static_cast<float>(d)) : d;
    return v;
}

// NaN gives 0, values at or beyond plus or minus 2^63 clamp to the int64 limits, and the rest
// truncate toward zero, so 3.9 gives 3 and -3.9 gives -3; the clamps keep static_cast away from
// out-of-range doubles.
int64_t KSValue::floatingToInteger(double d) noexcept {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Unsigned codes read the stored bits as uint64, so they never turn negative; non-numeric values
// give 0.0.
double KSValue::doubleValue() const noexcept {
    if (isFloating()) return u_.d;
    if (isUnsignedCode(type_)) return static_cast<double>(static_cast<uint64_t>(u_.i));
    return isNumeric() ? static_cast<double>(u_.i) : 0.0;
}

// A matching code copies. Between numeric codes the value goes through double when either side is
// floating, otherwise through integer and its cut, so 'i' 300 converted to 'C' gives 44.
bool KSValue::convertTo(char code, KSValue& out) const {
    if (code == type_) {
        out = *this;
        return true;
    }
    if (!KSIsValueTypeCode(code)) return false;
    if (isNumeric()) {
        if (KSIsNumericTypeCode(code)) {
            out = isFloating() || isFloatingCode(code) ? floating(code, doubleValue()) : integer(code, u_.i);
            return true;
        }
        if (code == '@') {
            // numberFor's reference is leaked into adoptObject, so the count it created moves into
            // the value without another retain.
            out = adoptObject(numberFor(type_, u_.i, u_.d).leak());
            return true;
        }
        return false;
    }
    switch (type_) {
    case '@':
        if (KSIsNumericTypeCode(code)) return numberFromObject(u_.o, code, out);
        // A class comes only from a class object; for '#', ':', '*' and '^' a nil object gives a
        // zero value of that code.
        switch (code) {
        case '#':
            if (!u_.o) {
                out = zero('#');
                return true;
            }
            if (u_.o->isClassObject()) {
                out = KSValue(static_cast<KSClass*>(u_.o));
                return true;
            }
            return false;
        case ':':
            if (!u_.o) {
                out = zero(':');
                return true;
            }
            // A string names a selector through KSSelectorFromString of its UTF-8 form; any other
            // object fails.
            if (auto* s = ks_cast<const KSString>(u_.o)) {
                out = KSValue(KSSelectorFromString(s->UTF8String()));
                return true;
            }
            return false;
        case '*':
        case '^':
            if (!u_.o) {
                out = zero(code);
                return true;
            }
            return false;
        default:
            return false;
        }
    // Class, selector, C string and void values convert only to '@'; a null selector or C string,
    // and any void, give nil.
    case '#':
        if (code != '@') return false;
        out = KSValue(static_cast<KSObject*>(u_.c));
        return true;
    case ':':
        if (code != '@') return false;
        out = u_.s ? KSValueFromUTF8(KSStringFromSelector(u_.s)) : KSValue(nullptr);
        return true;
    case '*':
        if (code != '@') return false;
        out = u_.str ? KSValueFromUTF8(u_.str) : KSValue(nullptr);
        return true;
    case 'v':
        if (code != '@') return false;
        out = KSValue(nullptr);
        return true;
    default:
        return false;
    }
}

// Same as convertTo, but when no rule applies it raises KSInvalidArgumentException naming both
// codes.
KSValue KSValue::convertedTo(char code) const {
    if (code == type_) return *this;
    KSValue out;
    if (!convertTo(code, out)) KSRaiseValueNotConvertible(type_, code);
    return out;
}

// An object value is retained straight from u_.o; any other value is converted to '@' first, which
// raises when no rule applies.
KSRef<KSObject> KSValue::toObject() const {
    if (type_ == '@') return KSRef<KSObject>::retain(u_.o);
    return convertedTo('@').takeObject();
}

// Type codes must match, so 'i' 1 and 'I' 1 are unequal; objects are equal by identity or isEqual,
// floating values by ==, and C strings by pointer, not by text.
bool KSValue::isEqual(const KSValue& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
    case 'v': return true;
    case '@': return u_.o == o.u_.o || (u_.o && o.u_.o && u_.o->isEqual(o.u_.o));
    case 'f': case 'd': return u_.d == o.u_.d;
    case '#': return u_.c == o.u_.c;
    case ':': return u_.s == o.u_.s;
    case '*': return u_.str == o.u_.str;
    case '^': return u_.p == o.u_.p;
    default: return u_.i == o.u_.i;
    }
}

// 'f' prints 7 significant digits and 'd' 16; unsigned codes print through uint64, so they never
// show a sign.
std::string KSValue::debugDescription() const {
    switch (type_) {
    case 'v': return "(void)";
    case '@': return u_.o ? u_.o->description()->UTF8String() : "(null)";
    case '#': return u_.c ? u_.c->name() : "(null class)";
    case ':': return u_.s ? KSStringFromSelector(u_.s) : "(null selector)";
    case '*': return u_.str ? std::string(u_.str) : "(null)";
    case '^': return KSString::format("%p", static_cast<const void*>(u_.p))->UTF8String();
    case 'f': return KSString::format("%0.7g", u_.d)->UTF8String();
    case 'd': return KSString::format("%0.16g", u_.d)->UTF8String();
    default: return isUnsignedCode(type_) ? std::to_string(static_cast<uint64_t>(u_.i)) : std::to_string(u_.i);
    }
}

void KSRaiseValueNotConvertible(char from, char to) {
    KSException::raise(KSInvalidArgumentException, "*** Value of type '%c' cannot be converted to type '%c'", from, to);
}

void KSRaiseObjectNotOfClass(const KSObject* value, const KSClass* expectedClass) {
    KSException::raise(KSInvalidArgumentException, "*** Value of type '@' of class %s is not a %s",
                       value->className().c_str(), expectedClass->name().c_str());
}

KSValue KSValueFromUTF8(std::string_view utf8) { return KSValue(KSString::stringWithUTF8(utf8)); }

// Nil gives an empty string; a non-string object raises KSInvalidArgumentException naming its
// class.
std::string KSValueToUTF8(const KSValue& v) {
    KSObject* o = v.object();
    if (!o) return std::string();
    if (auto* s = ks_cast<const KSString>(o)) return s->UTF8String();
    KSRaiseObjectNotOfClass(o, KSString::staticClass());
}
