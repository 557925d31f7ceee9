/*
 * Tests KSString and KSMutableString: storage in UTF-16 code units, shown by surrogate pairs;
 * lenient UTF-8 decoding; 8-bit conversion; equality and hashing across entry points; comparison;
 * searching and substrings with range checks; case mapping, trimming and splitting; numeric
 * parsing with clamping; mutation; copy behaviour; reading files as 8-bit text; and the class
 * registry.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/Foundation.h"

namespace {

// Converts UTF-8 test text to UTF-16 through KSStr, so expectations can be written with non-ASCII
// literals.
std::u16string u(const char* utf8) { return KSStr(utf8)->chars(); }

TEST(KSString, UTF8RoundTripIncludingSurrogatePairs) {
    const char* text = "Grüße, 日本語 and 𝄞 (G clef)";
    auto s = KSStr(text);
    EXPECT_EQ(s->UTF8String(), text);
    // U+1D11E is two code units.
    auto clef = KSStr("𝄞");
    ASSERT_EQ(clef->length(), 2u);
    EXPECT_EQ(clef->characterAtIndex(0), 0xD834);
    EXPECT_EQ(clef->characterAtIndex(1), 0xDD1E);
}

TEST(KSString, LenientUTF8ReplacesMalformedSequences) {
    // The lone lead byte 0xC3 becomes one U+FFFD, and the '(' after it is kept as its own
    // character.
    EXPECT_EQ(KSStr(std::string_view("a\xC3(b", 4))->chars(), u"a\uFFFD(b");
    EXPECT_EQ(KSStr(std::string_view("\xE0\x80\xAF", 3))->chars(), u"\uFFFD");  // overlong
    EXPECT_EQ(KSStr(std::string_view("x\xF0\x9F", 3))->chars(), u"x\uFFFD");    // truncated
    // An unpaired surrogate cannot be written as UTF-8; it becomes U+FFFD.
    EXPECT_EQ(KSStr(u"a\xD800z")->UTF8String(), "a\xEF\xBF\xBDz");
}

TEST(KSString, EightBitAndCString) {
    // Each byte maps to the code point of the same value, and cString maps back. Characters above
    // 0xFF become '?', as the € in "a€b" shows.
    auto s = KSString::stringWith8Bit(std::string_view("\xE9t\xE9\xFF", 4));
    EXPECT_EQ(s->chars(), u"\u00e9t\u00e9\u00ff");
    EXPECT_EQ(s->cString(), std::string("\xE9t\xE9\xFF", 4));
    EXPECT_EQ(KSStr("a€b")->cString(), "a?b");
}

TEST(KSString, CharacterAtIndexOutOfRangeRaises) {
    auto s = KSStr("ab");
    EXPECT_THROW(s->characterAtIndex(2), KSException);
}

TEST(KSString, EqualityAndHash) {
    auto a = KSStr("key");
    auto b = KSMutableString::string();
    b->appendUTF8("key");
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(b->isEqual(a.get()));
    EXPECT_EQ(a->hash(), b->hash());
    // The hash is the same for immutable and mutable strings and for raw UTF-16 or ASCII input, so
    // any of them can be used to look up the others in hashed collections.
    EXPECT_EQ(a->hash(), KSString::hashCharacters(u"key"));
    EXPECT_EQ(a->hash(), KSString::hashASCII("key"));
    EXPECT_FALSE(a->isEqual(KSStr("Key").get()));
    EXPECT_FALSE(a->isEqual(KSNumber::numberWithInt(1).get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    // Every length class of the four-at-a-time hash agrees between the two entry points.
    std::string ascii;
    // Lengths 0 to 19 cover every remainder of the four-at-a-time loop several times over.
    for (int n = 0; n < 20; ++n) {
        EXPECT_EQ(KSStr(ascii)->hash(), KSString::hashASCII(ascii)) << n;
        ascii.push_back(static_cast<char>('a' + n));
    }
    EXPECT_NE(KSStr("ab")->hash(), KSStr("ba")->hash());
}

TEST(KSString, MutableStringHashFollowsItsContents) {
    auto m = KSMutableString::string();
    m->appendUTF8("one");
    // The mutable string's hash follows its current contents, so a mutable key changed after
    // insertion would hash differently.
    size_t h1 = m->hash();
    m->appendUTF8("two");
    EXPECT_NE(m->hash(), h1);
    EXPECT_EQ(m->hash(), KSStr("onetwo")->hash());
}

TEST(KSString, Compare) {
    // compare answers exactly -1, 0 or 1, and a string that is a prefix of the other sorts first.
    EXPECT_EQ(KSStr("a")->compare(KSStr("b").get()), -1);
    EXPECT_EQ(KSStr("b")->compare(KSStr("a").get()), 1);
    EXPECT_EQ(KSStr("a")->compare(KSStr("a").get()), 0);
    EXPECT_EQ(KSStr("a")->compare(KSStr("ab").get()), -1);
    EXPECT_EQ(KSStr("Hello")->caseInsensitiveCompare(KSStr("hELLO").get()), 0);
    // Case-insensitive comparison also folds non-ASCII letters such as É and é.
    EXPECT_EQ(KSStr("ÉTÉ")->caseInsensitiveCompare(KSStr("été").get()), 0);
    EXPECT_EQ(KSStr("abc")->caseInsensitiveCompare(KSStr("ABD").get()), -1);
}

TEST(KSString, PrefixSuffixAndSearch) {
    auto s = KSStr("Main.0.3.1");
    EXPECT_TRUE(s->hasPrefix(u"Main."));
    EXPECT_FALSE(s->hasPrefix(u"main"));
    EXPECT_TRUE(s->hasSuffix(u".1"));
    KSRange r = s->rangeOfString(u".");
    EXPECT_EQ(r.location, 4u);
    EXPECT_EQ(r.length, 1u);
    // The search stays inside the given range: starting at 5, it skips the '.' at 4 and finds the
    // one at 6. An empty needle is never found, and a range ending at 55 on a 10-character string
    // raises.
    KSRange r2 = s->rangeOfString(u".", KSRange{5, 5});
    EXPECT_EQ(r2.location, 6u);
    EXPECT_FALSE(s->rangeOfString(u"x").found());
    EXPECT_FALSE(s->rangeOfString(u"").found());
    EXPECT_THROW(s->rangeOfString(u".", KSRange{5, 50}), KSException);
}

TEST(KSString, Substrings) {
    auto s = KSStr("abcdef");
    EXPECT_EQ(s->substringFromIndex(2)->chars(), u"cdef");
    // substringFromIndex at the length answers an empty string, and any index beyond the length
    // raises.
    EXPECT_EQ(s->substringFromIndex(6)->chars(), u"");
    EXPECT_EQ(s->substringToIndex(3)->chars(), u"abc");
    EXPECT_EQ(s->substringWithRange(KSRange{1, 3})->chars(), u"bcd");
    EXPECT_THROW(s->substringFromIndex(7), KSException);
    EXPECT_THROW(s->substringToIndex(7), KSException);
    EXPECT_THROW(s->substringWithRange(KSRange{4, 3}), KSException);
    // A length of SIZE_MAX would wrap when added to the location; the range check still raises.
    EXPECT_THROW(s->substringWithRange(KSRange{1, static_cast<size_t>(-1)}), KSException);
}

TEST(KSString, CaseAndTrimming) {
    EXPECT_EQ(KSStr("AbC é Ω")->lowercaseString()->chars(), u("abc é ω"));
    EXPECT_EQ(KSStr("AbC é ω")->uppercaseString()->chars(), u("ABC É Ω"));
    // Spaces, tabs, CR and LF are trimmed from both ends only, and all-blank text becomes empty.
    EXPECT_EQ(KSStr(" \t\r\n x y \n")->stringByTrimmingWhitespace()->chars(), u"x y");
    EXPECT_EQ(KSStr("   ")->stringByTrimmingWhitespace()->length(), 0u);
}

TEST(KSString, ComponentsSeparatedByString) {
    // A trailing separator yields a trailing empty component, so "a..b.." gives three parts. An
    // empty string gives one part, and an empty separator leaves the whole text as one part.
    auto parts = KSStr("a..b..")->componentsSeparatedByString(u"..");
    ASSERT_EQ(parts->count(), 3u);
    EXPECT_TRUE(parts->objectAtIndex(0)->isEqual(KSStr("a").get()));
    EXPECT_TRUE(parts->objectAtIndex(1)->isEqual(KSStr("b").get()));
    EXPECT_TRUE(parts->objectAtIndex(2)->isEqual(KSStr("").get()));
    EXPECT_EQ(KSStr("")->componentsSeparatedByString(u",")->count(), 1u);
    EXPECT_EQ(KSStr("abc")->componentsSeparatedByString(u"")->count(), 1u);
    auto joined = parts->componentsJoinedByString(KSStr("+").get());
    EXPECT_EQ(joined->UTF8String(), "a+b+");
}

TEST(KSString, NumericValues) {
    struct Case {
        const char* text;
        long long value;
    } cases[] = {{"42", 42},       {"  -17xyz", -17}, {"+8", 8},    {"abc", 0}, {"", 0},
                 {"\t\n 12 3", 12}, {"-", 0},          {"00077", 77}, {"99999999999999999999", LLONG_MAX},
                 {"-99999999999999999999", LLONG_MIN}};
    for (const auto& c : cases) EXPECT_EQ(KSStr(c.text)->longLongValue(), c.value) << c.text;
    EXPECT_EQ(KSStr("4294967296")->intValue(), INT_MAX);
    EXPECT_EQ(KSStr("-4294967296")->intValue(), INT_MIN);
    EXPECT_EQ(KSStr(" 3.5e2x")->doubleValue(), 350.0);
    EXPECT_EQ(KSStr("-0.25")->floatValue(), -0.25f);
    EXPECT_EQ(KSStr("x1")->doubleValue(), 0.0);
}

TEST(KSString, MutableOperations) {
    auto m = KSMutableString::string();
    m->appendString(KSStr("hello").get());
    m->append(u' ');
    m->append(u"world");
    m->append8Bit("\xE9");
    EXPECT_EQ(m->chars(), u"hello world\u00e9");
    // Range {5, 6} covers " world", the space plus five letters.
    m->deleteCharactersInRange(KSRange{5, 6});
    EXPECT_EQ(m->chars(), u"hello\u00e9");
    m->insertString(KSStr(">").get(), 0);
    // The second insert copies the whole string into itself at index 1.
    m->insertString(m.get(), 1);  // inserting itself works on a snapshot
    EXPECT_EQ(m->chars(), u">>hello\u00e9hello\u00e9");
    m->replaceCharactersInRange(KSRange{0, 2}, KSStr("<").get());
    EXPECT_EQ(m->chars(), u"<hello\u00e9hello\u00e9");
    m->setString(KSStr("x").get());
    EXPECT_EQ(m->chars(), u"x");
    // Index 2 and range {0, 2} both lie past the one-character string, so both raise.
    EXPECT_THROW(m->insertString(KSStr("y").get(), 2), KSException);
    EXPECT_THROW(m->deleteCharactersInRange(KSRange{0, 2}), KSException);
}

TEST(KSString, CopiesAreImmutableSnapshots) {
    auto m = KSMutableString::string();
    m->appendUTF8("abc");
    // Copying a mutable string gives an immutable string that later appends do not change.
    KSRef<KSObject> c = m->copy();
    m->appendUTF8("d");
    auto* cs = ks_cast<KSString>(c.get());
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(ks_cast<KSMutableString>(c.get()), nullptr);
    EXPECT_EQ(cs->chars(), u"abc");
    auto imm = KSStr("z");
    // Copying an immutable string answers the same object, while mutableCopy answers an
    // independent buffer.
    EXPECT_EQ(imm->copy().get(), imm.get());
    auto mc = imm->mutableCopy();
    mc->append(u'!');
    EXPECT_EQ(imm->chars(), u"z");
    EXPECT_EQ(mc->chars(), u"z!");
}

TEST(KSString, DescriptionIsItself) {
    auto s = KSStr("text");
    EXPECT_EQ(s->description().get(), s.get());
}

TEST(KSString, ContentsOfFileAreEightBit) {
    // The file bytes are read as 8-bit characters, so 0xE9 becomes é; once the file is removed the
    // read answers null.
    std::string path = testing::TempDir() + "ksstring_file.txt";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite("a\xE9\n", 1, 3, f);
    fclose(f);
    auto s = KSString::stringWithContentsOfFile(path);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chars(), u"a\u00e9\n");
    remove(path.c_str());
    EXPECT_FALSE(KSString::stringWithContentsOfFile(path));
}

TEST(KSString, ClassesAreRegistered) {
    // Registration is called here directly because this file uses no fixture that does it.
    KSRegisterFoundationClasses();
    for (const char* name : {"KSObject", "KSClass", "KSString", "KSMutableString", "KSData", "KSMutableData",
                             "KSArray", "KSMutableArray", "KSDictionary", "KSMutableDictionary", "KSNumber", "KSDate",
                             "PVNull"})
        EXPECT_NE(KSClassFromString(name), nullptr) << name;
    EXPECT_EQ(KSStr("x")->className(), "KSString");
    EXPECT_TRUE(KSMutableString::string()->isKindOfClass(KSString::staticClass()));
}

}  // namespace
