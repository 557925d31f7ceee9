/*
 * Checks KSString::format against C printf behaviour. A parameterized table covers integer
 * conversions with flags, width, precision and length modifiers. Separate tests cover floats,
 * strings, %@ objects, star arguments, pointers, non-ASCII text and long output. Each argument's
 * C++ kind is checked against its conversion, so the error tests expect a KSException named
 * KSInvalidArgumentException whose reason names the mismatch. fmt turns each result into UTF-8 so
 * it compares with plain literals.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "foundation/Foundation.h"

namespace {

std::string fmt(const KSRef<KSString>& s) { return s->UTF8String(); }

// One row of the integer table. Every value travels as long long, so the length modifiers narrow
// it: "%hd" of 65537 keeps 65537 - 65536 = 1, and "%hu" of -1 shows the 16-bit pattern 65535.
struct IntCase {
    const char* format;
    long long value;
    const char* expected;
};

class FormatIntegers : public ::testing::TestWithParam<IntCase> {};

TEST_P(FormatIntegers, MatchesC) {
    const IntCase& c = GetParam();
    // Streaming the format string names the failing row in the failure message.
    EXPECT_EQ(fmt(KSString::format(c.format, c.value)), c.expected) << c.format;
}

INSTANTIATE_TEST_SUITE_P(Table, FormatIntegers,
                         ::testing::Values(IntCase{"%d", 42, "42"}, IntCase{"%i", -7, "-7"},
                                           IntCase{"%5d", 42, "   42"}, IntCase{"%-5d|", 42, "42   |"},
                                           IntCase{"%05d", -42, "-0042"}, IntCase{"%+d", 3, "+3"},
                                           IntCase{"% d", 3, " 3"}, IntCase{"%.3d", 7, "007"},
                                           IntCase{"%x", 255, "ff"}, IntCase{"%X", 255, "FF"},
                                           IntCase{"%#x", 255, "0xff"}, IntCase{"%o", 8, "10"},
                                           IntCase{"%#o", 8, "010"}, IntCase{"%u", 4000000000LL, "4000000000"},
                                           IntCase{"%hd", 65537, "1"}, IntCase{"%hhd", 257, "1"},
                                           IntCase{"%hu", -1, "65535"}, IntCase{"%hhu", -1, "255"},
                                           IntCase{"%ld", 5000000000LL, "5000000000"},
                                           IntCase{"%lld", LLONG_MIN, "-9223372036854775808"},
                                           IntCase{"%qd", 12, "12"}, IntCase{"%c", 65, "A"},
                                           IntCase{"%3c|", 'z', "  z|"}, IntCase{"%-3c|", 'z', "z  |"}));

TEST(KSFormat, NegativeIntInUnsignedConversionShowsItsBitPattern) {
    // An int -1 formats as its 32-bit pattern under %x and %u, while -1L under %lx gives sixteen
    // hex digits, a 64-bit pattern.
    EXPECT_EQ(fmt(KSString::format("%x", -1)), "ffffffff");
    EXPECT_EQ(fmt(KSString::format("%u", -1)), "4294967295");
    EXPECT_EQ(fmt(KSString::format("%lx", -1L)), "ffffffffffffffff");
}

TEST(KSFormat, SixtyFourBitUnsignedHexIsNotTruncated) {
    uint64_t address = 0x7ffd12345678abcdULL;
    // Plain %x still prints all 64 bits of a uint64_t, so the argument is formatted at its own
    // width rather than cut to int.
    EXPECT_EQ(fmt(KSString::format("0x%x", address)), "0x7ffd12345678abcd");
    EXPECT_EQ(fmt(KSString::format("%lx", (unsigned long)address)), "7ffd12345678abcd");
}

TEST(KSFormat, ObjectIdentityPrintsAsHexAddress) {
    auto s = KSStr("x");
    char expected[64];
    snprintf(expected, sizeof expected, "0x%llx", (unsigned long long)(uintptr_t)s.get());
    // A raw object pointer given to %x prints as its address, the same text snprintf gives for
    // "0x%llx" of that pointer.
    EXPECT_EQ(fmt(KSString::format("0x%x", s.get())), expected);
    // The default description uses the same form.
    auto d = KSMake<KSDate>(0.0);
    // rfind with start position 0 can only match at the front, so this checks that the description
    // begins with the class name and a hex address.
    EXPECT_EQ(fmt(d->KSObject::description()).rfind("<KSDate: 0x", 0), 0u);
}

TEST(KSFormat, Floats) {
    EXPECT_EQ(fmt(KSString::format("%f", 1.5)), "1.500000");
    EXPECT_EQ(fmt(KSString::format("%.2f", 3.14159)), "3.14");
    EXPECT_EQ(fmt(KSString::format("%8.3f|", -2.5)), "  -2.500|");
    EXPECT_EQ(fmt(KSString::format("%e", 12345.678)), "1.234568e+04");
    EXPECT_EQ(fmt(KSString::format("%E", 0.5)), "5.000000E-01");
    EXPECT_EQ(fmt(KSString::format("%g", 0.0001)), "0.0001");
    EXPECT_EQ(fmt(KSString::format("%g", 1e20)), "1e+20");
    // Sixteen significant digits of 0.1 round to 0.1000000000000000, and %g then drops the
    // trailing zeros.
    EXPECT_EQ(fmt(KSString::format("%0.16g", 0.1)), "0.1");
    EXPECT_EQ(fmt(KSString::format("%f", 2.0f)), "2.000000");
    // An integer given to a floating conversion converts by value.
    EXPECT_EQ(fmt(KSString::format("%.1f", 3)), "3.0");
}

TEST(KSFormat, StringsAndObjects) {
    EXPECT_EQ(fmt(KSString::format("[%s]", "abc")), "[abc]");
    EXPECT_EQ(fmt(KSString::format("[%5s]", "ab")), "[   ab]");
    EXPECT_EQ(fmt(KSString::format("[%-5s]", "ab")), "[ab   ]");
    EXPECT_EQ(fmt(KSString::format("[%.2s]", "abcdef")), "[ab]");
    EXPECT_EQ(fmt(KSString::format("[%s]", "日本")), "[日本]");
    EXPECT_EQ(fmt(KSString::format("[%3s]", "é")), "[  é]");  // width counts characters
    EXPECT_EQ(fmt(KSString::format("%s", (const char*)nullptr)), "(null)");
    EXPECT_EQ(fmt(KSString::format("%s", std::string("std"))), "std");
    EXPECT_EQ(fmt(KSString::format("%@", KSStr("obj"))), "obj");
    // A bare nullptr and a null KSObject pointer both print (null) under %@.
    EXPECT_EQ(fmt(KSString::format("%@", nullptr)), "(null)");
    EXPECT_EQ(fmt(KSString::format("%@", (const KSObject*)nullptr)), "(null)");
    EXPECT_EQ(fmt(KSString::format("%@", KSNumber::numberWithInt(12))), "12");
    EXPECT_EQ(fmt(KSString::format("[%6@]", KSStr("ab"))), "[    ab]");
    // The PVNull object is not a null pointer, so it prints <null> rather than (null).
    EXPECT_EQ(fmt(KSString::format("%@ and %@", KSStr("a"), PVNull::null())), "a and <null>");
    EXPECT_EQ(fmt(KSString::format("100%%")), "100%");
    EXPECT_EQ(fmt(KSString::format("%s", KSStr("string object"))), "string object");
}

TEST(KSFormat, StarWidthAndPrecision) {
    // A negative star width acts as the - flag: -4 left-justifies 7 in four columns.
    EXPECT_EQ(fmt(KSString::format("[%*d]", 4, 7)), "[   7]");
    EXPECT_EQ(fmt(KSString::format("[%*d]", -4, 7)), "[7   ]");
    EXPECT_EQ(fmt(KSString::format("[%.*f]", 1, 2.25)), "[2.2]");
    EXPECT_EQ(fmt(KSString::format("[%.*s]", 3, "abcdef")), "[abc]");
}

TEST(KSFormat, PointerAndBool) {
    int x = 0;
    char expected[64];
    snprintf(expected, sizeof expected, "%p", (void*)&x);
    EXPECT_EQ(fmt(KSString::format("%p", (const void*)&x)), expected);
    EXPECT_EQ(fmt(KSString::format("%d", true)), "1");
}

TEST(KSFormat, NonASCIIFormatTextIsKept) {
    EXPECT_EQ(fmt(KSString::format("Größe: %d €", 3)), "Größe: 3 €");
    auto f = KSStr(u"\u65e5 %@");
    auto x = KSStr("x");
    // formatWithArguments takes a prepared array of KSFormatArg, here one object for %@, with a
    // KSString format that holds a non-ASCII character.
    KSFormatArg args[] = {KSFormatArg(x)};
    EXPECT_EQ(fmt(KSString::formatWithArguments(f.get(), args)), "日 x");
}

// Runs f and requires a KSException named KSInvalidArgumentException whose reason contains
// fragment. A normal return is a failure, and any other exception type escapes to the test
// framework.
void expectInvalid(const std::function<void()>& f, const char* fragment) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSInvalidArgumentException));
        EXPECT_NE(e.reason()->UTF8String().find(fragment), std::string::npos) << e.what();
    }
}

TEST(KSFormat, TooFewArgumentsRaise) {
    expectInvalid([] { KSString::format("%d %d", 1); }, "more conversions than arguments");
    expectInvalid([] { KSString::format("%@"); }, "more conversions than arguments");
    // The star width uses up 3, which leaves no argument for %d.
    expectInvalid([] { KSString::format("%*d", 3); }, "more conversions than arguments");
}

TEST(KSFormat, WrongArgumentKindsRaise) {
    expectInvalid([] { KSString::format("%@", 5); }, "%@ given a signed integer");
    expectInvalid([] { KSString::format("%@", "text"); }, "%@ given a C string");
    expectInvalid([] { KSString::format("%d", 1.5); }, "%d given a floating-point number");
    expectInvalid([] { KSString::format("%s", 3); }, "%s given a signed integer");
    // %s accepts a string object, as StringsAndObjects shows, but refuses a number object.
    expectInvalid([] { KSString::format("%s", KSNumber::numberWithInt(1)); }, "%s given an object");
    expectInvalid([] { KSString::format("%f", "x"); }, "%f given a C string");
    expectInvalid([] { KSString::format("%c", KSStr("x")); }, "%c given an object");
}

TEST(KSFormat, MalformedConversionsRaise) {
    // A lone trailing % is malformed, unlike %%, which prints one percent sign.
    expectInvalid([] { KSString::format("50%"); }, "ends inside a conversion");
    expectInvalid([] { KSString::format("%k", 1); }, "Unknown format conversion");
    expectInvalid([] { KSString::format("%n", 1); }, "Unknown format conversion");
    // Combining l with h is refused as a bad length modifier.
    expectInvalid([] { KSString::format("%lhd", 1); }, "length modifier");
}

TEST(KSFormat, ExtraArgumentsAreIgnored) { EXPECT_EQ(fmt(KSString::format("%d", 1, 2)), "1"); }

TEST(KSFormat, LongOutputIsNotCut) {
    std::string big(500, 'x');
    EXPECT_EQ(fmt(KSString::format("%s!", big.c_str())), big + "!");
    EXPECT_EQ(fmt(KSString::format("%300d", 1)).size(), 300u);
    // %.300f of 1.0 is "1." plus 300 zeros, 302 characters, so long output is not limited to a
    // fixed-size buffer.
    EXPECT_EQ(fmt(KSString::format("%.300f", 1.0)).size(), 302u);
}

TEST(KSFormat, MutableAppendFormat) {
    auto m = KSMutableString::string();
    // appendFormat adds to the end of the existing contents, so the two calls build "1-two".
    m->appendFormat("%d-", 1);
    m->appendFormat("%@", KSStr("two"));
    EXPECT_EQ(m->UTF8String(), "1-two");
}

}  // namespace
