#pragma once
// A number that remembers the type code it was made from; its text form follows that code
// (a number made from a boolean or 8-bit integer prints as a character).

#include <cstdint>

#include "foundation/KSClass.h"
#include "foundation/KSObject.h"

class KSString;

// The object model's 32-bit "long" (C++ long is 64-bit here).
using KSLong = int32_t;
using KSULong = uint32_t;

class KSNumber : public KSObject {
    KS_DECLARE_CLASS(KSNumber, KSObject)
public:
    KSNumber() = default;

    static KSRef<KSNumber> numberWithChar(signed char v);
    static KSRef<KSNumber> numberWithUnsignedChar(unsigned char v);
    static KSRef<KSNumber> numberWithShort(short v);
    static KSRef<KSNumber> numberWithUnsignedShort(unsigned short v);
    static KSRef<KSNumber> numberWithInt(int v);
    static KSRef<KSNumber> numberWithUnsignedInt(unsigned v);
    static KSRef<KSNumber> numberWithLong(KSLong v);
    static KSRef<KSNumber> numberWithUnsignedLong(KSULong v);
    static KSRef<KSNumber> numberWithFloat(float v);
    static KSRef<KSNumber> numberWithDouble(double v);
    static KSRef<KSNumber> numberWithBool(bool v);  // type code 'c'

    char typeCode() const { return type_; }
    signed char charValue() const;
    unsigned char unsignedCharValue() const;
    bool boolValue() const;
    short shortValue() const;
    unsigned short unsignedShortValue() const;
    int intValue() const;
    unsigned unsignedIntValue() const;
    KSLong longValue() const;
    KSULong unsignedLongValue() const;
    float floatValue() const;
    double doubleValue() const;

    KSRef<KSString> stringValue() const;
    // Orders by numeric value: -1, 0, 1.
    int compare(const KSNumber* other) const;

    KSRef<KSString> description() const override;
    bool isEqual(const KSObject* other) const override;
    size_t hash() const override;

private:
    char type_ = 'i';
    union {
        long long i_ = 0;
        unsigned long long u_;
        double d_;
    };
};
