/*
 * Checks the parser for declaration texts of the form "Name: Type { attribute = value; };", which
 * yields a dictionary of PVDeclaration objects keyed by name. Each attribute value becomes an
 * association: a bare word or dotted path turns into a key-value association, and a quoted string,
 * number or YES/NO into a constant. Nested dictionaries and lists keep associations as their
 * entries. Failures raise a parse error whose reason is a stack of lines ending in the line number
 * and the next token. failure and valueText flatten these results into strings, so each case is
 * one string comparison.
 */
#include "PVF/Declaration/PVPropertyListParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "PVF/Declaration/PVDeclaration.h"
#include "PVF/DynamicElement/PVAssociation.h"

namespace {

// The description of an object, or "(none)" for null.
std::string U(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }

KSRef<KSDictionary> parse(const std::string& text) {
    return PVPropertyListParser::declarationsWithString(KSStr(text).get());
}

// The rendered error stack of a text that does not parse.
std::string failure(const std::string& text) {
    try {
        parse(text);
    } catch (const KSException& e) {
        // Every failure must be a parse error; a text that parses returns "(parsed)", which no
        // rendered error equals.
        EXPECT_TRUE(e.hasName(KSParseErrorException));
        return e.reason()->UTF8String();
    }
    return "(parsed)";
}

// Null when no declaration has that name or the attribute holds no association (for example a
// nested dictionary or list).
PVAssociation* association(const KSDictionary* declarations, const char* name, const char* attribute) {
    auto* d = ks_cast<PVDeclaration>(declarations->objectForKey(name));
    if (!d) return nullptr;
    return ks_cast<PVAssociation>(d->associations()->objectForKey(attribute));
}

// A constant's value as text, "key:<path>" for a key path.
std::string valueText(const KSObject* value) {
    // The prefix tells which path was taken: "key:" for a key path, "const:" for a constant's
    // value, and "plain:" for anything else, such as a bare object found inside a nested
    // dictionary or list.
    if (auto* k = ks_cast<PVKeyValueAssociation>(const_cast<KSObject*>(value))) return "key:" + k->keyPath()->UTF8String();
    if (auto* c = ks_cast<PVConstantValueAssociation>(const_cast<KSObject*>(value))) return "const:" + U(c->value().get());
    return "plain:" + U(value);
}

class PropertyListParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PVPropertyListParser::staticClass(); }
};

TEST_F(PropertyListParserTest, TwoDeclarations) {
    KSRef<KSDictionary> d = parse("A: PVString { value = name; }; B: PVString {value = \"Hi\"};");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count(), 2u);
    auto* a = ks_cast<PVDeclaration>(d->objectForKey("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name()->UTF8String(), "A");
    EXPECT_EQ(a->type()->UTF8String(), "PVString");
    // Unquoted name is read as a key path; quoted "Hi" as a constant.
    EXPECT_EQ(valueText(association(d.get(), "A", "value")), "key:name");
    EXPECT_EQ(valueText(association(d.get(), "B", "value")), "const:Hi");
}

struct ErrorCase {
    const char* name;
    const char* text;
    const char* rendered;
};

TEST_F(PropertyListParserTest, ErrorMessages) {
    const ErrorCase cases[] = {
        {"missing semicolon after a declaration", "A: PVString { value = name; } B: PVString {value = \"Hi\"};",
         "Last correctly parsed declaration: 'A'\nMissing ';' for declaration with name 'A'\nLine #: 1\nNext token: 'B'\n"},
        {"array without comma", "A: PVString { value = (a b); };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\n"
         "Error while parsing property: 'value'\nLine #: 1\nNext token: 'b'\n"},
        {"leading minus", "A: PVString { x = -1; };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\nMissing '}'\n"
         "Line #: 1\nNext token: '-'\n"},
        {"missing colon", "A PVString {};",
         "First declaration is incorrect\nMissing ':' in declaration with name 'A'\nLine #: 1\nNext token: 'PVString'\n"},
        {"missing type", "A: {};",
         "First declaration is incorrect\nMissing control name in declaration with name 'A'\nLine #: 1\nNext token: '{'\n"},
        {"missing dictionary", "A: PVString;",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\nLine #: 1\n"
         "Next token: ';'\n"},
        {"pair without equals", "A: X { k v; };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\nMissing '}'\n"
         "Line #: 1\nNext token: 'v'\n"},
        {"quoted key", "A: X { \"k\" = v; };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\nMissing '}'\n"
         "Line #: 1\nNext token: 'k'\n"},
        {"error in a later declaration, line counted through comments", "A: X {};\n// note\nB: Y { v = (a b) };",
         "Last correctly parsed declaration: 'A'\nError while parsing property for declaration with name 'B'\n"
         "Error while parsing property: 'v'\nLine #: 3\nNext token: 'b'\n"},
        {"trailing text", "A: X {};\nB: Y {}; ;", "Line #: 2\nNext token: ';'\n"},
        {"odd hex digits", "A: X { d = <123>; };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\n"
         "Error while parsing property: 'd'\nLine #: 1\nNext token: '123'\n"},
        {"unterminated string", "A: X { s = \"abc; };",
         "First declaration is incorrect\nError while parsing property for declaration with name 'A'\n"
         "Error while parsing property: 's'\nLine #: 1\nNext token: 'abc; };'\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.text), c.rendered);
    }
}

TEST_F(PropertyListParserTest, ExpressionForms) {
    // One attribute per value form. An empty value is a null constant, 3.9 reads back as 3, YES as
    // 1 and NO as null. Both @"..." and "..." are strings, and \t becomes a tab. A list may end
    // with a comma, () is an empty list, and hex data may contain spaces. A declaration with an
    // empty body still counts.
    KSRef<KSDictionary> d = parse(
        "A: PVString { empty = ; n = 3.9; i = 12; y = YES; no = NO; s = @\"at\"; q = \"q\\tq\"; p = PVApp.title;"
        " dict = { k = v; m = \"c\" }; list = (a, \"b\",); none = (); data = <0fa8 12>; };\n"
        "Rule: PVGenericElement {};");
    ASSERT_TRUE(d);
    struct Row {
        const char* attribute;
        const char* expected;
    } rows[] = {
        {"empty", "const:(none)"}, {"n", "const:3"}, {"i", "const:12"}, {"y", "const:1"}, {"no", "const:(none)"},
        {"s", "const:at"},         {"q", "const:q\tq"}, {"p", "key:PVApp.title"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.attribute);
        EXPECT_EQ(valueText(association(d.get(), "A", r.attribute)), r.expected);
    }
    auto* a = ks_cast<PVDeclaration>(d->objectForKey("A"));
    // A nested dictionary or list is stored as is, not wrapped in an association; its entries are
    // associations that valueText reads directly.
    auto* dict = ks_cast<KSDictionary>(a->associations()->objectForKey("dict"));
    ASSERT_TRUE(dict);
    EXPECT_EQ(valueText(dict->objectForKey("k")), "key:v");
    EXPECT_EQ(valueText(dict->objectForKey("m")), "const:c");
    auto* list = ks_cast<KSArray>(a->associations()->objectForKey("list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 2u);
    EXPECT_EQ(valueText(list->objectAtIndex(0)), "key:a");
    EXPECT_EQ(valueText(list->objectAtIndex(1)), "const:b");
    EXPECT_EQ(ks_cast<KSArray>(a->associations()->objectForKey("none"))->count(), 0u);
    auto* data = ks_cast<KSData>(a->associations()->objectForKey("data"));
    ASSERT_TRUE(data);
    // <0fa8 12> yields three bytes: 0x0f, 0xa8, 0x12.
    EXPECT_EQ(std::string(data->bytes(), data->length()), "\x0f\xa8\x12");
    auto* rule = ks_cast<PVDeclaration>(d->objectForKey("Rule"));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->associations()->count(), 0u);
}

TEST_F(PropertyListParserTest, LaterEntriesReplaceEarlierOnes) {
    // A second declaration with the same name replaces the first entirely, so v from type X is
    // gone. Within one body, a repeated attribute keeps its last value.
    KSRef<KSDictionary> d = parse("A: X { v = a; v = b }; A: Y { w = c; };");
    ASSERT_EQ(d->count(), 1u);
    auto* a = ks_cast<PVDeclaration>(d->objectForKey("A"));
    EXPECT_EQ(a->type()->UTF8String(), "Y");
    EXPECT_EQ(a->associations()->objectForKey("v"), nullptr);
    KSRef<KSDictionary> e = parse("A: X { v = a; v = b };");
    EXPECT_EQ(valueText(association(e.get(), "A", "v")), "key:b");
}

TEST_F(PropertyListParserTest, EmptyTextAndNoText) {
    // Empty or comment-only text gives an empty dictionary; a null text gives null.
    EXPECT_EQ(parse("")->count(), 0u);
    EXPECT_EQ(parse("  // only a comment\n/* and another */")->count(), 0u);
    EXPECT_EQ(PVPropertyListParser::declarationsWithString(nullptr), nullptr);
}

TEST_F(PropertyListParserTest, DeclarationTexts) {
    KSRef<KSDictionary> d = parse("A: PVString { };");
    auto* a = ks_cast<PVDeclaration>(d->objectForKey("A"));
    EXPECT_EQ(a->stringRepresentation()->UTF8String(), "A:PVString {}\n");
    // The description begins with the class and address and ends with name, type and associations.
    EXPECT_EQ(U(a).rfind("<PVDeclaration 0x", 0), 0u) << U(a);
    EXPECT_NE(U(a).find(" name = A type = PVString associations = {}>"), std::string::npos) << U(a);
}

// 100000 unclosed nested dictionaries or lists must end in a parse error rather than a crash.
// Fifty properly closed levels still parse.
TEST_F(PropertyListParserTest, DeepNestingIsASyntaxErrorNotACrash) {
    std::string text = "A: X { v = ";
    for (int i = 0; i < 100000; ++i) text += "{ k = ";
    text += "z";
    EXPECT_NE(failure(text), "(parsed)");
    std::string lists = "A: X { v = ";
    for (int i = 0; i < 100000; ++i) lists += "(";
    EXPECT_NE(failure(lists), "(parsed)");
    // moderate nesting is fine
    std::string ok = "A: X { v = ";
    for (int i = 0; i < 50; ++i) ok += "{ k = ";
    ok += "z";
    for (int i = 0; i < 50; ++i) ok += " }";
    ok += "; };";
    EXPECT_EQ(parse(ok)->count(), 1u);
}

TEST_F(PropertyListParserTest, Files) {
    // A file that cannot be read gives null, not an exception.
    EXPECT_EQ(PVPropertyListParser::declarationsWithContentsOfFile(KSStr("/nonexistent/x.pvd").get()), nullptr);
    std::string good = testing::TempDir() + "/good.pvd";
    std::string bad = testing::TempDir() + "/bad.pvd";
    std::ofstream(good) << "A: PVString { value = name; };\n";
    std::ofstream(bad) << "A: PVString { value = name; }\n";
    EXPECT_EQ(PVPropertyListParser::declarationsWithContentsOfFile(KSStr(good).get())->count(), 1u);
    try {
        PVPropertyListParser::declarationsWithContentsOfFile(KSStr(bad).get());
        FAIL() << "no exception";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSParseErrorException));
        // A syntax error in a file is reported with the file's path in place of the parser's
        // detailed stack.
        EXPECT_EQ(e.reason()->UTF8String(), "Exception parsing declaration file '" + bad + "'");
    }
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

}  // namespace
