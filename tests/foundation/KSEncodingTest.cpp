/*
 * Checks KSString conversion between UTF-16 text and byte encodings, in both directions. bytesOf
 * turns dataUsingEncoding into a comparable std::string, and decodes reports whether
 * stringWithBytes accepts given bytes. A parameterized table fixes the exact output bytes of each
 * encoding and decodes them back. Other cases cover byte-order marks, refusal of unrepresentable
 * characters unless lossy, rejection of malformed input, whole-byte-range tables checked against
 * iconv, and unknown encoding numbers.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "foundation/Foundation.h"
#include "foundation/KSEncoding.h"

namespace {

std::string bytesOf(const KSString* s, KSStringEncoding e, bool lossy = false) {
    auto d = s->dataUsingEncoding(e, lossy);
    return d ? d->str() : std::string("<none>");
}

bool decodes(std::string_view bytes, KSStringEncoding e) { return KSString::stringWithBytes(bytes, e) != nullptr; }

// Text each encoding can hold, with the exact bytes it must produce.
struct RoundTrip {
    KSStringEncoding encoding;
    const char* utf8;
    // Held as std::string so that rows built with explicit lengths keep their zero bytes.
    std::string bytes;
};

class EncodingRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(EncodingRoundTrip, EncodesToExactBytesAndBack) {
    const RoundTrip& c = GetParam();
    auto s = KSStr(c.utf8);
    // Each row is checked three ways: the encoder claims it can convert, the encoded bytes match
    // exactly, and decoding those bytes restores the same UTF-16 code units.
    EXPECT_TRUE(s->canBeConvertedToEncoding(c.encoding));
    EXPECT_EQ(bytesOf(s.get(), c.encoding), c.bytes);
    auto back = KSString::stringWithBytes(c.bytes, c.encoding);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->chars(), s->chars());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EncodingRoundTrip,
    ::testing::Values(
        RoundTrip{KSUnicodeStringEncoding, "Aé日", std::string("\xFE\xFF\x00\x41\x00\xE9\x65\xE5", 8)},
        RoundTrip{KSUnicodeStringEncoding, "𝄞", std::string("\xFE\xFF\xD8\x34\xDD\x1E", 6)},
        RoundTrip{KSUnicodeStringEncoding, "", std::string("\xFE\xFF", 2)},
        RoundTrip{KSASCIIStringEncoding, "plain text\t~\x7f", "plain text\t~\x7f"},
        RoundTrip{KSDefaultCStringEncoding, "café ÿ", "caf\xE9 \xFF"},
        RoundTrip{KSISOLatin1StringEncoding, "Grüße ±", "Gr\xFC\xDF" "e \xB1"},
        RoundTrip{KSUTF8StringEncoding, "Grüße 日本 𝄞", "Grüße 日本 𝄞"},
        RoundTrip{KSEUCJPStringEncoding, "日本語のテキスト",
                  "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xA5\xC6\xA5\xAD\xA5\xB9\xA5\xC8"},
        RoundTrip{KSEUCJPStringEncoding, "a\\b~ ｱ", "a\\b~ \x8E\xB1"},
        RoundTrip{KSShiftJISStringEncoding, "日本語のテキスト",
                  "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"},
        RoundTrip{KSShiftJISStringEncoding, "C:\\dir ~ ｱ", "C:\\dir ~ \xB1"},
        RoundTrip{KSSymbolStringEncoding, "αβγ ∀ξ∈ℵ → ∞ ≠ π", "abg \"x\xCE\xC0 \xAE \xA5 \xB9 p"},
        RoundTrip{KSSymbolStringEncoding, "1+2=3\n", "1+2=3\n"},
        RoundTrip{KSNonLossyASCIIStringEncoding, "a\\b é日", "a\\\\b \\u00e9\\u65e5"},
        RoundTrip{KSNonLossyASCIIStringEncoding, "𝄞", "\\ud834\\udd1e"},
        RoundTrip{KSISOLatin2StringEncoding, "Łódź, Příliš žluťoučký kůň", "\xA3\xF3" "d\xBC, P\xF8\xED" "li\xB9 \xBEl"
                                                                                "u\xBBou\xE8k\xFD k\xF9\xF2"}));

TEST(KSEncoding, UnicodeReadsEitherByteOrderMark) {
    // Input in the other byte order, with its mark, decodes to the same characters; the mark
    // itself never appears in the result.
    auto le = KSString::stringWithBytes(std::string("\xFF\xFE\x41\x00\xE5\x65", 6), KSUnicodeStringEncoding);
    ASSERT_TRUE(le);
    EXPECT_EQ(le->chars(), u"A\u65e5");
    auto be = KSString::stringWithBytes(std::string("\xFE\xFF\x00\x41", 4), KSUnicodeStringEncoding);
    ASSERT_TRUE(be);
    EXPECT_EQ(be->chars(), u"A");
    // No mark: big-endian.
    auto bare = KSString::stringWithBytes(std::string("\x00\x41", 2), KSUnicodeStringEncoding);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->chars(), u"A");
}

TEST(KSEncoding, UnrepresentableCharactersAreRefusedUnlessLossy) {
    struct Case {
        KSStringEncoding encoding;
        const char* utf8;
        std::string lossy;
    } cases[] = {
        {KSASCIIStringEncoding, "aé", "a?"},
        {KSISOLatin1StringEncoding, "a€", "a?"},
        {KSDefaultCStringEncoding, "日", "?"},
        {KSISOLatin2StringEncoding, "ñ", "?"},
        {KSSymbolStringEncoding, "αé", "a?"},
        {KSEUCJPStringEncoding, "a€b", "a?b"},
        {KSShiftJISStringEncoding, "x€", "x?"},
        {KSShiftJISStringEncoding, "¥", "?"},  // would come back as a backslash
        {KSEUCJPStringEncoding, "𝄞", "?"},     // a pair is one character
    };
    for (const auto& c : cases) {
        // For each row, strict conversion is refused and canBeConvertedToEncoding reports false.
        // Lossy conversion puts one '?' per unrepresentable character and keeps the rest.
        auto s = KSStr(c.utf8);
        EXPECT_FALSE(s->canBeConvertedToEncoding(c.encoding)) << c.encoding << " " << c.utf8;
        EXPECT_FALSE(s->dataUsingEncoding(c.encoding)) << c.encoding << " " << c.utf8;
        EXPECT_EQ(bytesOf(s.get(), c.encoding, true), c.lossy) << c.encoding << " " << c.utf8;
    }
    // An unpaired surrogate is not text UTF-8 can carry.
    auto lone = KSStr(u"a\xDC00");
    EXPECT_FALSE(lone->dataUsingEncoding(KSUTF8StringEncoding));
    EXPECT_EQ(bytesOf(lone.get(), KSUTF8StringEncoding, true), "a?");
    EXPECT_FALSE(lone->dataUsingEncoding(KSUnicodeStringEncoding));
    EXPECT_EQ(bytesOf(lone.get(), KSUnicodeStringEncoding, true), std::string("\xFE\xFF\x00\x61\x00\x3F", 6));
}

TEST(KSEncoding, SymbolHasNoLatinLetters) {
    // 'A' (0x41) is Alpha in Symbol; a Latin A has no place of its own.
    auto s = KSString::stringWithBytes("A", KSSymbolStringEncoding);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chars(), u"\u0391");
    // Decoding and encoding are therefore not inverses for Latin letters: the byte 'A' decodes,
    // but the letter A cannot be encoded.
    EXPECT_FALSE(KSStr("A")->canBeConvertedToEncoding(KSSymbolStringEncoding));
}

TEST(KSEncoding, MalformedInputIsRefusedByEveryDecoder) {
    struct Case {
        KSStringEncoding encoding;
        std::string bytes;
    } cases[] = {
        {KSUnicodeStringEncoding, std::string("\xFE\xFF\x00", 3)},  // odd length
        {KSUnicodeStringEncoding, std::string("\x41", 1)},
        {KSUnicodeStringEncoding, std::string("\xFE\xFF\xD8\x34\x00\x41", 6)},  // high surrogate alone
        {KSUnicodeStringEncoding, std::string("\xFF\xFE\x1E\xDD", 4)},          // low surrogate alone
        {KSASCIIStringEncoding, "a\x80"},
        {KSASCIIStringEncoding, "\xFF"},
        {KSUTF8StringEncoding, "\xC3"},              // truncated
        {KSUTF8StringEncoding, "\xC3\x28"},          // bad continuation
        {KSUTF8StringEncoding, "\xC0\xAF"},          // overlong
        {KSUTF8StringEncoding, "\xED\xA0\x80"},      // encoded surrogate
        {KSUTF8StringEncoding, "\xF4\x90\x80\x80"},  // above U+10FFFF
        {KSUTF8StringEncoding, "\x80"},              // stray continuation
        {KSUTF8StringEncoding, "\xFE"},
        {KSEUCJPStringEncoding, "\xC6"},      // truncated pair
        {KSEUCJPStringEncoding, "\xC6\x41"},  // bad second byte
        {KSEUCJPStringEncoding, "\xFF\xFF"},
        {KSShiftJISStringEncoding, "\x93"},      // truncated pair
        {KSShiftJISStringEncoding, "\x93\x20"},  // bad trail byte
        {KSShiftJISStringEncoding, "\xA0"},
        {KSSymbolStringEncoding, "\x80"},
        {KSSymbolStringEncoding, "\xF0"},
        {KSSymbolStringEncoding, "\xFF"},
        {KSNonLossyASCIIStringEncoding, "\\"},
        {KSNonLossyASCIIStringEncoding, "\\u12"},
        {KSNonLossyASCIIStringEncoding, "\\u12g4"},
        {KSNonLossyASCIIStringEncoding, "\\x"},
        {KSNonLossyASCIIStringEncoding, "\\8"},
        {KSNonLossyASCIIStringEncoding, "\xE9"},
    };
    // Every row must make stringWithBytes return null; a decoder may not return a partial string.
    for (const auto& c : cases) EXPECT_FALSE(decodes(c.bytes, c.encoding)) << c.encoding;
}

TEST(KSEncoding, EightBitSetsAcceptEveryByte) {
    // All 256 byte values must decode and re-encode to the identical string in each of the three
    // 8-bit sets, so none of them has a gap.
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    for (KSStringEncoding e : {KSDefaultCStringEncoding, KSISOLatin1StringEncoding, KSISOLatin2StringEncoding}) {
        auto s = KSString::stringWithBytes(all, e);
        ASSERT_TRUE(s) << e;
        EXPECT_EQ(bytesOf(s.get(), e), all) << e;
    }
    // The default set keeps each byte's value as its character.
    EXPECT_EQ(KSString::stringWithBytes(all, KSDefaultCStringEncoding)->chars(), KSString::stringWith8Bit(all)->chars());
}

TEST(KSEncoding, Latin2TableAgreesWithTheCLibrary) {
    // iconv is the reference. Each single byte is converted to UTF-16LE, and the two output bytes
    // are joined low byte first into the expected code unit.
    iconv_t cd = iconv_open("UTF-16LE", "ISO-8859-2");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[4];
        char* ip = in;
        char* op = out;
        size_t il = 1, ol = sizeof out;
        // A conversion failure on any byte stops the test, since the expected value would then be
        // meaningless.
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
        char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
        auto s = KSString::stringWithBytes(std::string_view(in, 1), KSISOLatin2StringEncoding);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->characterAtIndex(0), expected) << "byte " << b;
    }
    iconv_close(cd);
}

TEST(KSEncoding, SymbolTableRoundTripsEveryDefinedByte) {
    // Bytes the decoder refuses are skipped. Each accepted byte must encode back to itself, and
    // the number accepted must match the stated total.
    int defined = 0;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        auto s = KSString::stringWithBytes(one, KSSymbolStringEncoding);
        if (!s) continue;
        ++defined;
        EXPECT_EQ(bytesOf(s.get(), KSSymbolStringEncoding), one) << b;
    }
    EXPECT_EQ(defined, 32 + 95 + 94);  // controls, 0x20-0x7E, 0xA0-0xFE less 0xF0
}

TEST(KSEncoding, NonLossyASCIIAcceptsOctalAndUppercaseEscapes) {
    auto s = KSString::stringWithBytes("\\351t\\U00E9", KSNonLossyASCIIStringEncoding);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chars(), u"\u00e9t\u00e9");
}

TEST(KSEncoding, UnknownEncodingNumbersGiveNone) {
    // Numbers outside the known set give null from both decoding and encoding instead of throwing.
    // KSIsKnownEncoding reports 10 as unknown and 0 as known.
    EXPECT_FALSE(KSString::stringWithBytes("a", 10));
    EXPECT_FALSE(KSString::stringWithBytes("a", -1));
    EXPECT_FALSE(KSStr("a")->dataUsingEncoding(42));
    EXPECT_FALSE(KSIsKnownEncoding(10));
    EXPECT_TRUE(KSIsKnownEncoding(0));
}

TEST(KSEncoding, DataConvenience) {
    auto d = KSData::dataWithBytes("caf\xE9");
    auto s = KSString::stringWithData(d.get(), KSISOLatin1StringEncoding);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->UTF8String(), "café");
    // Bytes that decode as Latin-1 are refused as UTF-8, and null data gives null rather than
    // throwing.
    EXPECT_FALSE(KSString::stringWithData(d.get(), KSUTF8StringEncoding));
    EXPECT_FALSE(KSString::stringWithData(nullptr, KSUTF8StringEncoding));
}

TEST(KSEncoding, LongJapaneseTextRoundTrips) {
    std::string utf8;
    // 2000 repeats build a long text mixing multibyte and ASCII runs, which both Japanese encoders
    // must round-trip exactly.
    for (int i = 0; i < 2000; ++i) utf8 += "日本語のテキスト, ASCII too. ";
    auto s = KSStr(utf8);
    for (KSStringEncoding e : {KSEUCJPStringEncoding, KSShiftJISStringEncoding}) {
        auto d = s->dataUsingEncoding(e);
        ASSERT_TRUE(d) << e;
        auto back = KSString::stringWithData(d.get(), e);
        ASSERT_TRUE(back) << e;
        EXPECT_EQ(back->chars(), s->chars()) << e;
    }
}

}  // namespace
