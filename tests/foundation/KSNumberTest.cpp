/*
 * Tests KSNumber: a table checks that stringValue, description and %@ all give the same text,
 * chosen by the number's type code. Char codes print as one character, integer codes in decimal,
 * and floating codes in the shortest form the table shows. Further tests read one number as every
 * scalar type, convert out-of-range floating values, and check that equality, hashing and compare
 * go by numeric value across types. A default-made number is the int 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "foundation/Foundation.h"

namespace {

// make builds the number under test, and typeCode and text are what it must report.
struct TextCase {
    const char* name;
    std::function<KSRef<KSNumber>()> make;
    char typeCode;
    std::u16string text;
};

class NumberTextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberTextForm, FollowsTheTypeCode) {
    const TextCase& c = GetParam();
    auto n = c.make();
    EXPECT_EQ(n->typeCode(), c.typeCode);
    EXPECT_EQ(n->stringValue()->chars(), c.text);
    // All three ways of printing must give the same text.
    EXPECT_EQ(n->description()->chars(), c.text);
    EXPECT_EQ(KSString::format("%@", n)->chars(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NumberTextForm,
    ::testing::Values(
        TextCase{"char", [] { return KSNumber::numberWithChar('A'); }, 'c', u"A"},
        TextCase{"negative_char", [] { return KSNumber::numberWithChar(-23); }, 'c', u"\u00e9"},
        TextCase{"bool_true", [] { return KSNumber::numberWithBool(true); }, 'c', u"\x01"},
        TextCase{"bool_false", [] { return KSNumber::numberWithBool(false); }, 'c', std::u16string(1, u'\0')},
        TextCase{"uchar", [] { return KSNumber::numberWithUnsignedChar(0x41); }, 'C', u"A"},
        TextCase{"uchar_high", [] { return KSNumber::numberWithUnsignedChar(0xFC); }, 'C', u"\u00fc"},
        TextCase{"short", [] { return KSNumber::numberWithShort(-32768); }, 's', u"-32768"},
        TextCase{"ushort", [] { return KSNumber::numberWithUnsignedShort(65535); }, 'S', u"65535"},
        TextCase{"int", [] { return KSNumber::numberWithInt(-2147483647 - 1); }, 'i', u"-2147483648"},
        TextCase{"uint", [] { return KSNumber::numberWithUnsignedInt(4294967295u); }, 'I', u"4294967295"},
        TextCase{"long", [] { return KSNumber::numberWithLong(-5); }, 'l', u"-5"},
        TextCase{"ulong", [] { return KSNumber::numberWithUnsignedLong(4000000000u); }, 'L', u"4000000000"},
        TextCase{"float", [] { return KSNumber::numberWithFloat(0.1f); }, 'f', u"0.1"},
        TextCase{"float_seven_digits", [] { return KSNumber::numberWithFloat(3.14159265f); }, 'f', u"3.141593"},
        TextCase{"float_large", [] { return KSNumber::numberWithFloat(1e10f); }, 'f', u"1e+10"},
        TextCase{"double", [] { return KSNumber::numberWithDouble(0.1); }, 'd', u"0.1"},
        TextCase{"double_sixteen_digits", [] { return KSNumber::numberWithDouble(M_PI); }, 'd', u"3.141592653589793"},
        TextCase{"double_integral", [] { return KSNumber::numberWithDouble(42.0); }, 'd', u"42"},
        TextCase{"double_tiny", [] { return KSNumber::numberWithDouble(1.5e-300); }, 'd', u"1.5e-300"}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(KSNumber, ReadsAsEveryScalarType) {
    auto n = KSNumber::numberWithInt(300);
    // 300 read as a char keeps its low byte, 300 - 256 = 44.
    EXPECT_EQ(n->charValue(), static_cast<signed char>(300 & 0xFF));
    EXPECT_EQ(n->unsignedCharValue(), 44);
    EXPECT_TRUE(n->boolValue());
    EXPECT_EQ(n->shortValue(), 300);
    EXPECT_EQ(n->unsignedShortValue(), 300);
    EXPECT_EQ(n->intValue(), 300);
    EXPECT_EQ(n->unsignedIntValue(), 300u);
    EXPECT_EQ(n->longValue(), 300);
    EXPECT_EQ(n->unsignedLongValue(), 300u);
    EXPECT_EQ(n->floatValue(), 300.0f);
    EXPECT_EQ(n->doubleValue(), 300.0);

    auto neg = KSNumber::numberWithShort(-1);
    // The short -1 reads as the all-ones pattern of each wider unsigned type, while doubleValue
    // keeps -1.
    EXPECT_EQ(neg->unsignedShortValue(), 65535);
    EXPECT_EQ(neg->unsignedIntValue(), 4294967295u);
    EXPECT_EQ(neg->doubleValue(), -1.0);

    auto u = KSNumber::numberWithUnsignedInt(4294967295u);
    EXPECT_EQ(u->intValue(), -1);
    EXPECT_EQ(u->doubleValue(), 4294967295.0);

    auto d = KSNumber::numberWithDouble(-2.75);
    // A double is truncated toward zero, so -2.75 reads as -2.
    EXPECT_EQ(d->intValue(), -2);
    EXPECT_EQ(d->charValue(), -2);
    EXPECT_TRUE(d->boolValue());
    EXPECT_FALSE(KSNumber::numberWithDouble(0.0)->boolValue());
    EXPECT_FALSE(KSNumber::numberWithBool(false)->boolValue());
    EXPECT_TRUE(KSNumber::numberWithBool(true)->boolValue());
    EXPECT_EQ(KSNumber::numberWithBool(true)->intValue(), 1);
}

TEST(KSNumber, OutOfRangeFloatingValuesConvertWithoutUndefinedBehaviour) {
    auto big = KSNumber::numberWithDouble(1e300);
    auto nan = KSNumber::numberWithDouble(std::numeric_limits<double>::quiet_NaN());
    auto inf = KSNumber::numberWithDouble(-std::numeric_limits<double>::infinity());
    // Only NaN has a checked result, 0. For 1e300 and minus infinity the calls just have to
    // complete.
    EXPECT_EQ(nan->intValue(), 0);
    (void)big->intValue();
    (void)big->unsignedLongValue();
    (void)inf->shortValue();
    EXPECT_EQ(nan->stringValue()->UTF8String(), "nan");
    EXPECT_EQ(inf->stringValue()->UTF8String(), "-inf");
}

TEST(KSNumber, EqualityIsNumericAcrossTypesAndHashAgrees) {
    std::vector<KSRef<KSNumber>> ones = {
        KSNumber::numberWithChar(1),          KSNumber::numberWithUnsignedChar(1), KSNumber::numberWithShort(1),
        KSNumber::numberWithUnsignedShort(1), KSNumber::numberWithInt(1),          KSNumber::numberWithUnsignedInt(1),
        KSNumber::numberWithLong(1),          KSNumber::numberWithUnsignedLong(1), KSNumber::numberWithFloat(1.0f),
        KSNumber::numberWithDouble(1.0),      KSNumber::numberWithBool(true)};
    for (const auto& a : ones)
        for (const auto& b : ones) {
            // Every pair among the eleven ones, of all types and bool true, must be equal, hash
            // alike and compare 0.
            EXPECT_TRUE(a->isEqual(b.get())) << a->typeCode() << b->typeCode();
            EXPECT_EQ(a->hash(), b->hash()) << a->typeCode() << b->typeCode();
            EXPECT_EQ(a->compare(b.get()), 0);
        }
    // Equality compares values, not bit patterns, so -1 and 4294967295 differ.
    EXPECT_FALSE(KSNumber::numberWithInt(-1)->isEqual(KSNumber::numberWithUnsignedInt(4294967295u).get()));
    // The float nearest 0.1 widens to a different double than 0.1, so the two are unequal.
    EXPECT_FALSE(KSNumber::numberWithFloat(0.1f)->isEqual(KSNumber::numberWithDouble(0.1).get()));
    EXPECT_TRUE(KSNumber::numberWithDouble(0.0)->isEqual(KSNumber::numberWithDouble(-0.0).get()));
    EXPECT_EQ(KSNumber::numberWithDouble(0.0)->hash(), KSNumber::numberWithDouble(-0.0)->hash());
    EXPECT_EQ(KSNumber::numberWithDouble(2.5)->hash(), KSNumber::numberWithFloat(2.5f)->hash());
    EXPECT_FALSE(KSNumber::numberWithInt(1)->isEqual(KSStr("1").get()));
    auto nan = KSNumber::numberWithDouble(std::nan(""));
    // Unlike the IEEE == operator, a NaN number equals itself.
    EXPECT_TRUE(nan->isEqual(nan.get()));
}

TEST(KSNumber, CompareOrdersByValue) {
    // compare returns -1, 0 or 1, and compares the values themselves: a negative int sorts below
    // an unsigned 0.
    EXPECT_EQ(KSNumber::numberWithInt(-1)->compare(KSNumber::numberWithUnsignedInt(0).get()), -1);
    EXPECT_EQ(KSNumber::numberWithDouble(2.5)->compare(KSNumber::numberWithInt(2).get()), 1);
    EXPECT_EQ(KSNumber::numberWithUnsignedInt(4000000000u)->compare(KSNumber::numberWithInt(5).get()), 1);
    // A null argument orders below any number.
    EXPECT_EQ(KSNumber::numberWithInt(1)->compare(nullptr), 1);
}

TEST(KSNumber, DefaultIsIntegerZero) {
    auto n = KSMake<KSNumber>();
    EXPECT_EQ(n->typeCode(), 'i');
    EXPECT_EQ(n->intValue(), 0);
    EXPECT_EQ(n->stringValue()->UTF8String(), "0");
}

}  // namespace
