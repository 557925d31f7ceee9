/*
 * Tests for the KSParser engine: tokenizing, quoted strings and line counting, logging of parse
 * errors, arrays, dictionaries, hex data, keywords, character sets, grammar texts, the older
 * property-list reader, and a subclass whose parse operations are looked up by name. parserFor
 * pairs a grammar text with an input text, and the default grammar only maps Item to parseToken,
 * so words can be read as array or dictionary elements. parseErrorOf turns a raised parse error
 * into its message and captures what the engine writes to stderr. tokens walks the lookahead and
 * consume calls until end of input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Foundation.h"
#include "foundation/KSParser.h"

namespace {

// A null result prints as "(none)", so a missing value can be compared as text in the same
// EXPECT_EQ as a real one.
std::string u8(const KSObject* o) { return o ? o->description()->UTF8String() : "(none)"; }
KSRef<KSString> S(const char* s) { return KSStr(s); }

// A grammar-free parser over `text` (only the generic operations are used).
KSRef<KSParser> parserFor(std::u16string_view text, const char* grammar = "Item = parseToken;") {
    // The grammar text is parsed into a dictionary of units first; the parser is then built over
    // that grammar and the input.
    return KSMake<KSParser>(KSParser::parseGrammarFrom(S(grammar).get()).get(), KSStr(text).get());
}

// Runs f, expecting a parse error; answers its message. The engine's log lines are captured.
template <class F>
std::string parseErrorOf(F f, std::string* log = nullptr) {
    // Capture starts before f runs, so log lines written while the error is raised end up in the
    // captured text.
    testing::internal::CaptureStderr();
    std::string message = "(no error)";
    try {
        f();
    } catch (const KSException& e) {
        // An exception with another name is reported as "wrong name: ..." so it cannot match an
        // expected message by accident.
        message = e.hasName(KSParseErrorException) ? e.reason()->UTF8String() : std::string("wrong name: ") + e.what();
    }
    // The capture is read back even when f raised nothing, so every call that starts a capture
    // also ends it.
    std::string captured = testing::internal::GetCapturedStderr();
    if (log) *log = captured;
    return message;
}

// "kind:text" for every token up to the end of input.
std::string tokens(KSParser* p) {
    // An input with no tokens answers the empty string.
    std::string out;
    for (;;) {
        // readLookahead has to run before tokenType is read; consumeToken then moves past the
        // token so the next round sees a new one.
        p->readLookahead();
        if (p->tokenType() == KSParser::KSEndOfInputToken) return out;
        if (!out.empty()) out += " ";
        // Each token is printed as its kind number, a colon and its text. For example, "a = b;"
        // gives "2:a 4:= 2:b 4:;".
        out += std::to_string(p->tokenType()) + ":" + KSStr(p->tokenText())->UTF8String();
        p->consumeToken();
    }
}

class KSParserTest : public testing::Test {
protected:
    // Runs before each test in the fixture, so registering the classes has to work when it is
    // called more than once.
    void SetUp() override { KSRegisterFoundationClasses(); }
};

TEST_F(KSParserTest, Tokenizer) {
    const struct {
        const char* name;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"line comment", u"a = b; // note\n c = d;", "2:a 4:= 2:b 4:; 2:c 4:= 2:d 4:;"},
        {"block comment", u"a /* x */ = b;", "2:a 4:= 2:b 4:;"},
        {"slash-star-slash stays open", u"/*/ x */ a", "2:a"},
        {"stars before the slash", u"/* a **/ b", "2:b"},
        {"unterminated comment", u"a /* b", "2:a"},
        {"default sets", u"a.b x:y /tmp/f $v _w", "2:a.b 2:x:y 2:/tmp/f 2:$v 2:_w"},
        {"monochars", u"{a,(b)}", "4:{ 2:a 4:, 4:( 2:b 4:) 4:}"},
        {"other characters", u"\u00e9\u20ac\x01", "8:\u00e9 8:\u20ac 8:\x01"},
        {"escapes", u"\"\\U00e9\\101\\q\\t\\\"\\\\\"", "1:\u00e9A\x71\t\"\\"},
        {"unicode escape stops at a non-digit", u"\"\\U41z\"", "1:Az"},
        {"escaped newline", u"\"a\\\nb\"", "1:a\nb"},
        {"zero ends the input", std::u16string(u"a ") + u'\0' + u" b", "2:a"},
        {"lone slash", u"/", "2:/"},
    };
    for (const auto& c : cases) {
        // A fresh parser is built for each case, so no state carries over from one case to the
        // next.
        auto p = parserFor(c.text);
        EXPECT_EQ(tokens(p.get()), c.expected) << c.name;
    }
}

TEST_F(KSParserTest, QuotedStringsAndLines) {
    auto p = parserFor(u"\"x\ny\" // one\n// two\n\"\\U00e9\"");
    EXPECT_EQ(p->parseQuotedString()->UTF8String(), "x\ny");
    auto e = p->parseQuotedString();
    EXPECT_EQ(e->length(), 1u);
    EXPECT_EQ(e->characterAtIndex(0), 233);
    EXPECT_EQ(p->inputLine(), 4u);

    auto q = parserFor(u"\"abc");
    // An unclosed quote is a hard error even through parseAny, not a null answer.
    EXPECT_EQ(parseErrorOf([&] { q->parseAny(); }), "Unterminated string constant");
}

TEST_F(KSParserTest, ErrorsAreLoggedWithLineUnitsAndNextToken) {
    auto p = parserFor(u"// one\n// two\n a b");
    std::string log;
    EXPECT_EQ(parseErrorOf([&] {
                  p->parse("Item");
                  p->expectEndOfInput();
              },
              &log),
              "End of input expected");
    EXPECT_NE(log.find("*** Parse error line 3 for units: ();"), std::string::npos) << log;
    EXPECT_NE(log.find("] End of input expected\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Next token is 'b'"), std::string::npos) << log;

    auto q = parserFor(u"(a, ;)");
    // Here the error is raised inside Item, so the log names (Item) as the active unit. The stack
    // is emptied again after the error.
    EXPECT_EQ(parseErrorOf([&] { q->parseArrayOf(S("Item").get()); }, &log), "Item expected");
    EXPECT_NE(log.find("for units: (Item);"), std::string::npos) << log;
    EXPECT_EQ(q->parseStack()->count(), 0u);
}

TEST_F(KSParserTest, Arrays) {
    // A result starting with "!" means the call raised that message. "(none)" means the input did
    // not start with '(' and nothing was consumed.
    const struct {
        std::u16string text;
        std::string result;  // description, or the error message after "!"
    } cases[] = {
        {u"()", "()"},
        {u"(a,)", "(a)"},
        {u"(a, b, c)", "(a, b, c)"},
        {u"(a b)", "!) expected"},
        {u"(a,,)", "!Item expected"},
        {u"a", "(none)"},
    };
    for (const auto& c : cases) {
        auto p = parserFor(c.text);
        std::string got;
        std::string error = parseErrorOf([&] { got = u8(p->parseArrayOf(S("Item").get()).get()); });
        EXPECT_EQ(error == "(no error)" ? got : "!" + error, c.result) << KSStr(c.text)->UTF8String();
    }
    auto p = parserFor(u"[a; b]");
    // The opening, separator and closing characters can be replaced, here with '[', ';' and ']'.
    EXPECT_EQ(u8(p->parseArrayOf(S("Item").get(), '[', ';', ']').get()), "(a, b)");
}

TEST_F(KSParserTest, Dictionaries) {
    auto p = parserFor(u"a = 1; b = 2");
    // A pair may leave out its ';' only when a '}' follows. At end of input the missing ';' is an
    // error.
    EXPECT_EQ(parseErrorOf([&] { p->parseSuiteOfPairsKeyValue(S("Item").get(), S("Item").get()); }), "; expected");

    auto q = parserFor(u"a = 1; b = 2 }");
    EXPECT_EQ(u8(q->parseSuiteOfPairsKeyValue(S("Item").get(), S("Item").get()).get()), "{a = 1; b = 2; }");
    // The suite stops before the closing brace and leaves it for the caller to consume.
    EXPECT_TRUE(q->parseMonochar('}'));

    // When a key repeats, the later value replaces the earlier one. Input that does not start with
    // '{' answers null.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"{}", "{}"},
        {u"{ a = 1; }", "{a = 1; }"},
        {u"{ a = 1; a = 2 }", "{a = 2; }"},
        {u"x", "(none)"},
    };
    for (const auto& [text, expected] : cases) {
        auto r = parserFor(text);
        EXPECT_EQ(u8(r->parseDictionaryOfKeyValue(S("Item").get(), S("Item").get()).get()), expected);
    }
}

TEST_F(KSParserTest, Data) {
    // Whitespace and comments between the angle brackets are skipped, and digits print in
    // lowercase. "<123>" has three digits, which is odd, so it is refused. Input without '<'
    // answers null.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"<0FA8 12>", "<0fa812>"},
        {u"<0f /* c */ a8>", "<0fa8>"},
        {u"<>", "<>"},
        {u"<123>", "!Data representation should always contain an even number of hex digits: '123'"},
        {u"<0g>", "!Incorrect hex digit: g"},
        {u"<00", "!> expected"},
        {u"00", "(none)"},
    };
    for (const auto& [text, expected] : cases) {
        auto p = parserFor(text);
        std::string got;
        std::string error = parseErrorOf([&] { got = u8(p->parseData().get()); });
        EXPECT_EQ(error == "(no error)" ? got : "!" + error, expected);
    }
}

TEST_F(KSParserTest, KeywordsMonocharsAndAny) {
    auto p = parserFor(u"iffy if = \"q\"");
    // Keywords match whole tokens only: "if" does not match "iffy", and the failed try leaves
    // "iffy" as the lookahead.
    EXPECT_FALSE(p->parseKeyword(u"if"));
    EXPECT_EQ(p->peekToken()->UTF8String(), "iffy");
    EXPECT_EQ(p->parseToken()->UTF8String(), "iffy");
    EXPECT_EQ(p->parseKeyword(S("if").get())->UTF8String(), "if");
    EXPECT_FALSE(p->parseMonochar(';'));
    EXPECT_EQ(parseErrorOf([&] { p->expectMonochar(';'); }), "; expected");
    EXPECT_TRUE(p->parseMonochar('='));
    // parseToken answers null when the lookahead is a quoted string, and the string is still there
    // for parseString.
    EXPECT_FALSE(p->parseToken());
    EXPECT_EQ(p->parseString()->UTF8String(), "q");
    EXPECT_FALSE(p->parseAny());
    EXPECT_NO_THROW(p->expectEndOfInput());
}

TEST_F(KSParserTest, CharacterSetsHoldFourCharacters) {
    auto p = parserFor(u"a-b+c");
    // With '-' and '+' set as finishers, they continue a word, so "a-b+c" reads as one kind-2
    // token.
    p->setTokenFinishers(S("-+").get());
    EXPECT_EQ(tokens(p.get()), "2:a-b+c");
    EXPECT_NO_THROW(p->setTokenStarters(S("abcd").get()));
    // Four characters are accepted and five are refused; both setters raise the same "starter set
    // too large" message.
    EXPECT_EQ(parseErrorOf([&] { p->setTokenStarters(S("abcde").get()); }), "starter set too large");
    EXPECT_EQ(parseErrorOf([&] { p->setTokenFinishers(S("abcde").get()); }), "starter set too large");
}

TEST_F(KSParserTest, GrammarTexts) {
    // A is defined twice, so the grammar holds only two units.
    auto grammar = KSParser::parseGrammarFrom(S("A = parseToken; B = A | parseQuotedString; A = parseData;").get());
    EXPECT_EQ(grammar->count(), 2u);
    auto* a = dynamic_cast<KSArray*>(grammar->objectForKey("A"));
    ASSERT_TRUE(a);
    EXPECT_EQ(u8(a), "(Unit <parseData>)");  // the later definition wins
    auto* b = dynamic_cast<KSArray*>(grammar->objectForKey("B"));
    ASSERT_EQ(b->count(), 2u);
    // A reference to another unit, here A, is a plain leaf. A parse-operation name such as
    // parseQuotedString becomes a method leaf, and a copy of it keeps the same selector.
    auto* leaf = dynamic_cast<KSParserSyntaxLeaf*>(b->objectAtIndex(0));
    EXPECT_FALSE(leaf->isMethodLeaf());
    auto* method = dynamic_cast<KSParserSyntaxLeaf*>(b->objectAtIndex(1));
    EXPECT_TRUE(method->isMethodLeaf());
    auto copied = ks_cast<KSParserSyntaxLeaf>(method->copy());
    EXPECT_NE(copied.get(), method);
    EXPECT_EQ(copied->sel(), method->sel());

    EXPECT_EQ(parseErrorOf([] { KSParser::parseGrammarFrom(S("A = parseToken").get()); }), "; expected");
    // The right-hand side must contain at least one leaf.
    EXPECT_EQ(parseErrorOf([] { KSParser::parseGrammarFrom(S("A = ;").get()); }), "Meta syntax error: method expected");

    std::string log;
    KSRef<KSDictionary> g;
    // An unknown operation name is only logged while the grammar is built. The grammar still comes
    // back, and the error is raised later, when the unit is parsed.
    parseErrorOf([&] { g = KSParser::parseGrammarFrom(S("A = parseNothingAtAll;").get()); }, &log);
    EXPECT_NE(log.find("*** Unimplemented Native selector parseNothingAtAll"), std::string::npos) << log;
    auto p = KSMake<KSParser>(g.get(), S("x").get());
    EXPECT_EQ(parseErrorOf([&] { p->parse("A"); }), "Unknown unit parseNothingAtAll");
    EXPECT_EQ(parseErrorOf([&] { p->parse("Missing"); }), "Unknown unit Missing");

    // The name is "p" followed by 300 'x' characters; the grammar reader logs it as an incorrect
    // selector.
    std::string longName = "p" + std::string(300, 'x');
    parseErrorOf([&] { KSParser::parseGrammarFrom(KSStr("A = " + longName + ";").get()); }, &log);
    EXPECT_NE(log.find("*** Incorrect Native selector " + longName), std::string::npos);
}

TEST_F(KSParserTest, OlderPropertyListReader) {
    auto v = KSPropertyListParser::propertyListFromString(S("{a = (b, <0f a8>); c = \"d e\"; }").get());
    ASSERT_TRUE(v);
    EXPECT_EQ(u8(v.get()), "{a = (b, <0fa8>); c = \"d e\"; }");
    // In strings-file format the entries need no outer braces, and a key given without a value
    // maps to itself, as "c = c" shows.
    auto strings = KSPropertyListParser::propertyListFromStringsFileFormat(S("a = b; c; d = (e, f)").get());
    ASSERT_TRUE(strings);
    EXPECT_EQ(u8(strings.get()), "{a = b; c = c; d = (e, f); }");
    testing::internal::CaptureStderr();
    // A failed read answers null and writes to stderr; the output is captured only to keep the
    // test log quiet.
    EXPECT_FALSE(KSPropertyListParser::propertyListFromString(S("(a b)").get()));
    testing::internal::GetCapturedStderr();
}

// A parser class of its own: operations registered with the object model, found by grammar
// leaves by name.
class TestSumParser : public KSParser {
    KS_DECLARE_CLASS(TestSumParser, KSParser)
public:
    TestSumParser() = default;
    // The grammar text names the three operations registered in registerClass. Term tries a number
    // first and then a bracketed Group.
    explicit TestSumParser(const KSString* text) {
        KSParser::initWithGrammarFromString(
            sharedGrammar<TestSumParser>("Sum = parseSumOfTerms; Term = parseTermNumber | Group; Group = parseTermGroup;"),
            text);
    }
    // A missing first term answers null, so Term alternatives and Group can fail quietly. After
    // each '+', expect makes the next Term mandatory. For "1 + [2 + 3] + 4": 1, then the group
    // gives 5, then 4, for a total of 10.
    KSRef<KSNumber> parseSumOfTerms() {
        auto first = ks_cast<KSNumber>(parse("Term"));
        if (!first) return nullptr;
        int total = first->intValue();
        while (parseMonochar('+')) total += ks_cast<KSNumber>(expect("Term"))->intValue();
        return KSNumber::numberWithInt(total);
    }
    KSRef<KSNumber> parseTermNumber() {
        auto t = parseToken();
        // When no token is present this answers null, and Term moves on to its Group alternative.
        return t ? KSNumber::numberWithInt(t->intValue()) : nullptr;
    }
    KSRef<KSObject> parseTermGroup() {
        // Without '[' this answers null and consumes nothing. Inside the brackets a Sum and a
        // closing ']' are required.
        if (!parseMonochar('[')) return nullptr;
        KSRef<KSObject> inner = expect("Sum");
        expectMonochar(']');
        return inner;
    }
    static void registerClass(KSClassBuilder<TestSumParser>& c) {
        // The names registered here must match the leaf texts in the grammar exactly, because the
        // leaves find the operations by name.
        c.method("parseSumOfTerms", &TestSumParser::parseSumOfTerms);
        c.method("parseTermNumber", &TestSumParser::parseTermNumber);
        c.method("parseTermGroup", &TestSumParser::parseTermGroup);
    }
};
KS_DEFINE_CLASS(TestSumParser)

TEST_F(KSParserTest, SubclassOperationsAreBoundByName) {
    auto p = KSMake<TestSumParser>(S("1 + [2 + 3] + 4").get());
    auto sum = ks_cast<KSNumber>(p->parse("Sum"));
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->intValue(), 10);
    p->expectEndOfInput();

    auto q = KSMake<TestSumParser>(S("1 + [2 +").get());
    std::string log;
    EXPECT_EQ(parseErrorOf([&] { q->parse("Sum"); }, &log), "Term expected");
    // The unit list shows the chain of units active at the failure: the outer Sum, its Term and
    // Group, then the inner Sum and the Term it could not find.
    EXPECT_NE(log.find("for units: (Sum, Term, Group, Sum, Term);"), std::string::npos) << log;

    // hostile nesting is a syntax error, not a stack overflow
    auto deep = KSMake<TestSumParser>(KSStr(std::string(5000, '[')).get());
    // 5000 unclosed brackets are refused with a parse error, while 300 levels with a number inside
    // still parse.
    EXPECT_EQ(parseErrorOf([&] { deep->parse("Sum"); }), "Term nested too deeply");
    auto fine = KSMake<TestSumParser>(KSStr(std::string(300, '[') + "1" + std::string(300, ']')).get());
    EXPECT_EQ(ks_cast<KSNumber>(fine->parse("Sum"))->intValue(), 1);
}

}  // namespace
