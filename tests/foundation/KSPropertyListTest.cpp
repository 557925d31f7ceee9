/*
 * Tests reading text into property lists (strings, arrays, dictionaries and data), the position
 * logged when a read fails, refusal of very deep nesting, quoting of strings on output,
 * descriptions of data and collections including line wrapping, and loading from files. The
 * helpers S, A, D and B build expected values; read goes through KSString::propertyList. Most
 * written forms are read back and checked for equality with the value they came from.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Foundation.h"

namespace {

using Obj = KSRef<KSObject>;

Obj S(std::u16string_view s) { return KSStr(s); }
Obj S(const char* s) { return KSStr(s); }
Obj A(std::initializer_list<Obj> items) { return KSArray::arrayWithObjects(items); }
Obj D(std::initializer_list<std::pair<KSRef<KSObject>, KSRef<KSObject>>> pairs) {
    return KSDictionary::dictionaryWithPairs(pairs);
}
Obj B(std::string bytes) { return KSMake<KSData>(std::move(bytes)); }

Obj read(std::u16string_view text) { return KSStr(text)->propertyList(); }

std::string utf8(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

struct ReadCase {
    const char* name;
    std::u16string text;
    // A null expected value means the read must fail and answer null.
    Obj expected;  // none: the text must be refused
};

TEST(KSPropertyListTest, Reader) {
    // Numbers stay strings, keys must be strings, and a single hex digit is refused. Octal \351 is
    // 3*64+5*8+1 = 233, which is é. A leading '-' is not a token character, and two words are
    // refused because the whole text must be one value.
    const ReadCase cases[] = {
        {"words", u"( a b c )", A({S("a"), S("b"), S("c")})},
        {"trailing comma", u"( a, b, )", A({S("a"), S("b")})},
        {"empty array", u"()", A({})},
        {"double comma", u"(a,,b)", nullptr},
        {"unclosed array", u"(a, b", nullptr},
        {"numbers are strings", u"{ a = 1 }", D({{S("a"), S("1")}})},
        {"entry without value", u"{ a = 1; b }", nullptr},
        {"last semicolon optional", u"{a=b;c=(d)}", D({{S("a"), S("b")}, {S("c"), A({S("d")})}})},
        {"last semicolon given", u"{ a = b; }", D({{S("a"), S("b")}})},
        {"empty dictionary", u"{}", D({})},
        {"key must be a string", u"{ (a) = b }", nullptr},
        {"missing equals", u"{ a b }", nullptr},
        {"repeated key keeps one", u"{ a = 1; a = 2; }", D({{S("a"), S("2")}})},
        {"hex data", u"< 0fA1 ff >", B("\x0f\xa1\xff")},
        {"empty data", u"<>", B("")},
        {"half a byte", u"< 0 f >", nullptr},
        {"data closed after comment", u"<00 /* x */ >", B(std::string(1, '\0'))},
        {"tab escape", u"\"tab\\there\"", S(u"tab\there")},
        {"all escapes", u"\"\\a\\b\\f\\n\\r\\t\\v\\\"\\\\\\q\\\n\"", S(u"\a\b\f\n\r\t\v\"\\q\n")},
        {"octal", u"\"\\101\\351\\0\"", S(std::u16string(u"A\u00e9") + u'\0')},
        {"unicode escape", u"\"\\U20ac\\U00e9\"", S(u"\u20ac\u00e9")},
        {"unicode escape skips non-hex", u"\"\\U0x41z\"", S(u"Az")},
        {"unterminated quote", u"\"abc", nullptr},
        {"quoted keeps wide characters", u"\"\u20ac\"", S(u"\u20ac")},
        {"token characters", u"$a.b/c:d_9", S("$a.b/c:d_9")},
        {"minus is no token character", u"-1", nullptr},
        {"two words", u"a b", nullptr},
        {"word and line comment", u"a // note", S("a")},
        {"unterminated block comment", u"a /* note", S("a")},
        {"comments everywhere", u"/* x */ ( // y\n a /*z*/, b )", A({S("a"), S("b")})},
        {"zero byte ends the text", std::u16string(u"a ") + u'\0' + u"junk", S("a")},
        {"empty text", u"", nullptr},
        {"only a comment", u"// nothing", nullptr},
        {"nested", u"{k = ({a = <00>; }, \"x y\"); }", D({{S("k"), A({D({{S("a"), B(std::string(1, '\0'))}}), S("x y")})}})},
    };
    for (const ReadCase& c : cases) {
        // Refused texts write a parser error to stderr; capturing it keeps the test output clean.
        testing::internal::CaptureStderr();
        Obj got = read(c.text);
        testing::internal::GetCapturedStderr();
        if (!c.expected) {
            EXPECT_FALSE(got) << c.name << ": read " << utf8(got.get());
        } else {
            ASSERT_TRUE(got) << c.name;
            // isEqual compares nested contents, so arrays, dictionaries and data are checked
            // element by element.
            EXPECT_TRUE(got->isEqual(c.expected.get())) << c.name << ": got " << utf8(got.get());
        }
    }
}

TEST(KSPropertyListTest, ReaderLogsWhereItStopped) {
    // The character position counts from zero within the line. In "  a = ;" the ';' stands at 6,
    // and in "(a, -)" the '-' stands at 4.
    struct {
        std::u16string text;
        const char* message;
    } cases[] = {
        {u"a b", "*** Parser error line 1, character position 2"},
        {u"{\n  a = ;\n}", "*** Parser error line 2, character position 6"},
        {u"// c\n// d\n(a, -)", "*** Parser error line 3, character position 4"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read(c.text));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

TEST(KSPropertyListTest, DeepNestingIsRefusedNotOverflowed) {
    std::u16string ok(100, u'(');
    ok += std::u16string(100, u')');
    EXPECT_TRUE(read(ok));
    // 100000 unclosed parentheses must answer null without crashing.
    std::u16string deep(100000, u'(');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read(deep));
    testing::internal::GetCapturedStderr();
}

TEST(KSPropertyListTest, StringRepresentation) {
    // Words made only of token characters stay bare. A leading "//" is quoted because it would
    // read as a comment, but "a//b" is not. ':' and '-' force quotes. \r is written in octal as
    // \015, é as \351, and characters above 0xFF as \U with four hex digits.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u"\"\""},
        {u"a_b.c/d", u"a_b.c/d"},
        {u"a//b", u"a//b"},
        {u"//x", u"\"//x\""},
        {u"$Az09", u"$Az09"},
        {u"a:b", u"\"a:b\""},
        {u"a b", u"\"a b\""},
        {u"-", u"\"-\""},
        {u"tab\there", u"\"tab\\there\""},
        {u"\n\f\v\"\\\b\t\a", u"\"\\n\\f\\v\\\"\\\\\\b\\t\\a\""},
        {u"\r", u"\"\\015\""},
        {u"\u00e9", u"\"\\351\""},
        {u"\u20ac", u"\"\\U20ac\""},
        {u"~{", u"\"~{\""},
    };
    for (const auto& [in, out] : cases) {
        auto rep = KSStr(in)->stringRepresentation();
        EXPECT_EQ(rep->chars(), out) << KSStr(in)->UTF8String();
        // and it reads back
        Obj back = KSStr(rep->chars())->propertyList();
        ASSERT_TRUE(back) << rep->UTF8String();
        EXPECT_TRUE(back->isEqual(KSStr(in).get())) << rep->UTF8String();
    }
}

TEST(KSPropertyListTest, DataDescription) {
    // Bytes are grouped four at a time with a space after each full group, which gives the
    // trailing space in "<0fa1ff00 >".
    const std::pair<std::string, const char*> cases[] = {
        {"", "<>"},
        {"\x0f\xa1\xff", "<0fa1ff>"},
        {std::string("\x0f\xa1\xff\x00", 4), "<0fa1ff00 >"},
        {std::string("\x0f\xa1\xff\x00\x12", 5), "<0fa1ff00 12>"},
        {"abcdefgh", "<61626364 65666768 >"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(utf8(B(bytes).get()), text);
}

TEST(KSPropertyListTest, CollectionDescriptions) {
    // A single element of 77 characters stays on one line, 79 characters with the parentheses; 78
    // characters moves the elements onto separate lines, indented two spaces.
    std::string x77(77, 'x'), x78(78, 'x'), x79(79, 'x');
    // Dictionary keys print sorted with uppercase first ("B", "a", "b"), and values containing ':'
    // are quoted.
    const std::pair<Obj, std::string> cases[] = {
        {A({}), "()"},
        {A({S("x"), S("y"), S("z")}), "(x, y, z)"},
        {A({S("a b"), B("\x01"), A({S("c")})}), "(\"a b\", <01>, (c))"},
        {A({S(x77.c_str())}), "(" + x77 + ")"},
        {A({S(x78.c_str())}), "(\n  " + x78 + "\n)"},
        {A({S(x79.c_str())}), "(\n  " + x79 + "\n)"},
        {A({S(x78.c_str()), S("y")}), "(\n  " + x78 + ", \n  y\n)"},
        {D({}), "{}"},
        {D({{S("b"), S("2")}, {S("a"), S("1")}, {S("B"), S("x:y")}}), "{B = \"x:y\"; a = 1; b = 2; }"},
        {A({D({{S("k"), S(x77.c_str())}})}), "(\n  {\n    k = " + x77 + "; \n  }\n)"},
        {D({{S("k"), A({S(x78.c_str())})}}), "{\n  k = (\n    " + x78 + "\n  ); \n}"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(utf8(value.get()), text);
        Obj back = value->description()->propertyList();
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(back->isEqual(value.get())) << text;
    }
    auto nested = ks_cast<KSArray>(A({S("x")}));
    EXPECT_EQ(nested->descriptionWithIndent(3)->UTF8String(), "(x)");
    auto wide = ks_cast<KSArray>(A({S(x79.c_str())}));
    // At indent 1, the elements go four spaces in and the closing parenthesis two, so each level
    // adds two spaces. A short array stays on one line at any indent.
    EXPECT_EQ(wide->descriptionWithIndent(1)->UTF8String(), "(\n    " + x79 + "\n  )");
}

TEST(KSPropertyListTest, ContentsOfFile) {
    char path[] = "/tmp/ksplistXXXXXX";
    // mkstemp replaces the X characters in place, giving a unique path that is removed at the end.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "w");
    fputs("{ a = (b, c); }\n", f);
    fclose(f);
    auto dict = KSDictionary::dictionaryWithContentsOfFile(path);
    ASSERT_TRUE(dict);
    EXPECT_TRUE(dict->isEqual(D({{S("a"), A({S("b"), S("c")})}}).get()));
    // A file holding a dictionary is refused by the array reader, and a missing path or a
    // directory answers null.
    EXPECT_FALSE(KSArray::arrayWithContentsOfFile(path));
    EXPECT_FALSE(KSArray::arrayWithContentsOfFile("/nonexistent/file.plist"));
    EXPECT_FALSE(KSDictionary::dictionaryWithContentsOfFile("/tmp"));  // a directory
    unlink(path);
}

}  // namespace
