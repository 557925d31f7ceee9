#include "foundation/KSNumber.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/KSString.h"

KS_DEFINE_CLASS(KSNumber)

// Every integer type a number can be made from fits in 32 bits, so each value converts to
// double exactly and numbers of different type codes compare by their double value.

namespace {

bool isUnsignedCode(char t) { return t == 'C' || t == 'S' || t == 'I' || t == 'L'; }
bool isFloatCode(char t) { return t == 'f' || t == 'd'; }

// C-style conversion from a floating value that never hits undefined behaviour: NaN gives 0,
// values beyond the 64-bit range saturate, then the usual modular narrowing applies.
long long toInteger(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<long long>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}

}  // namespace

#define KS_NUMBER_MAKER(Name, T, code, member)        \
    KSRef<KSNumber> KSNumber::Name(T v) {             \
        auto n = KSMake<KSNumber>();                  \
        n->type_ = code;                              \
        n->member = v;                                \
        return n;                                     \
    }

KS_NUMBER_MAKER(numberWithChar, signed char, 'c', i_)
KS_NUMBER_MAKER(numberWithUnsignedChar, unsigned char, 'C', u_)
KS_NUMBER_MAKER(numberWithShort, short, 's', i_)
KS_NUMBER_MAKER(numberWithUnsignedShort, unsigned short, 'S', u_)
KS_NUMBER_MAKER(numberWithInt, int, 'i', i_)
KS_NUMBER_MAKER(numberWithUnsignedInt, unsigned, 'I', u_)
KS_NUMBER_MAKER(numberWithLong, KSLong, 'l', i_)
KS_NUMBER_MAKER(numberWithUnsignedLong, KSULong, 'L', u_)
KS_NUMBER_MAKER(numberWithDouble, double, 'd', d_)
#undef KS_NUMBER_MAKER

KSRef<KSNumber> KSNumber::numberWithFloat(float v) {
    auto n = KSMake<KSNumber>();
    n->type_ = 'f';
    n->d_ = static_cast<double>(v);
    return n;
}

KSRef<KSNumber> KSNumber::numberWithBool(bool v) {
    auto n = KSMake<KSNumber>();
    n->type_ = 'c';
    n->i_ = v ? 1 : 0;
    return n;
}

double KSNumber::doubleValue() const {
    if (isFloatCode(type_)) return d_;
    if (isUnsignedCode(type_)) return static_cast<double>(u_);
    return static_cast<double>(i_);
}

// The integer value with the C conversion rules; floating values truncate toward zero.
static long long integerOf(char type, long long i, unsigned long long u, double d) {
    if (isFloatCode(type)) return toInteger(d);
    if (isUnsignedCode(type)) return static_cast<long long>(u);
    return i;
}

#define KS_NUMBER_READER(Name, T)                                       \
    T KSNumber::Name() const {                                          \
        return static_cast<T>(integerOf(type_, i_, u_, d_));            \
    }

KS_NUMBER_READER(charValue, signed char)
KS_NUMBER_READER(unsignedCharValue, unsigned char)
KS_NUMBER_READER(shortValue, short)
KS_NUMBER_READER(unsignedShortValue, unsigned short)
KS_NUMBER_READER(intValue, int)
KS_NUMBER_READER(unsignedIntValue, unsigned)
KS_NUMBER_READER(longValue, KSLong)
KS_NUMBER_READER(unsignedLongValue, KSULong)
#undef KS_NUMBER_READER

bool KSNumber::boolValue() const {
    if (isFloatCode(type_)) return d_ != 0.0;  // NaN counts as true, as in C
    if (isUnsignedCode(type_)) return u_ != 0;
    return i_ != 0;
}

float KSNumber::floatValue() const { return static_cast<float>(doubleValue()); }

KSRef<KSString> KSNumber::stringValue() const {
    switch (type_) {
        case 'c': return KSString::format("%c", static_cast<int>(charValue()));
        case 'C': return KSString::format("%c", static_cast<int>(unsignedCharValue()));
        case 's': return KSString::format("%hi", shortValue());
        case 'S': return KSString::format("%hu", unsignedShortValue());
        case 'i': return KSString::format("%i", intValue());
        case 'I': return KSString::format("%u", unsignedIntValue());
        case 'l': return KSString::format("%li", longValue());
        case 'L': return KSString::format("%lu", unsignedLongValue());
        case 'f': return KSString::format("%0.7g", static_cast<double>(floatValue()));
        case 'd': return KSString::format("%0.16g", d_);
        default: return KSString::format("%i", intValue());
    }
}

int KSNumber::compare(const KSNumber* other) const {
    if (!other) return 1;
    double a = doubleValue(), b = other->doubleValue();
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    // NaN sorts before every other value and equal to itself, so sorting stays consistent.
    bool an = std::isnan(a), bn = std::isnan(b);
    if (an && bn) return 0;
    return an ? -1 : 1;
}

KSRef<KSString> KSNumber::description() const { return stringValue(); }

bool KSNumber::isEqual(const KSObject* other) const {
    if (other == this) return true;
    auto* n = ks_cast<const KSNumber>(other);
    return n && n->doubleValue() == doubleValue();
}

size_t KSNumber::hash() const {
    double d = doubleValue();
    // Integral values hash as integers, so 1, 1u, 1.0f and 1.0 (equal under isEqual) agree.
    if (d == std::trunc(d) && std::fabs(d) < 9.2e18) {
        auto v = static_cast<unsigned long long>(static_cast<long long>(d));
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdULL;
        v ^= v >> 33;
        return v;
    }
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits ^= bits >> 31;
    bits *= 0xbf58476d1ce4e5b9ULL;
    return bits ^ (bits >> 29);
}
