/*
 * Drives PVParser's tokenizer and error reporting directly, without parsing by any grammar rule.
 * parserFor builds a parser over the given text, and tokens drains it into a list of "type:text"
 * entries. The tests check how characters group into tokens, and how pushed error messages are
 * held and later handed out by logError along with the line and next token. They also check which
 * strings isNumber accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "PVF/Parsing/PVParser.h"
#include "foundation/Foundation.h"

namespace {

// Foundation classes are registered before any string or grammar is made; the one-rule grammar
// only lets the parser be constructed.
KSRef<PVParser> parserFor(std::u16string_view text) {
    KSRegisterFoundationClasses();
    auto grammar = KSParser::parseGrammarFrom(KSStr("Item = parseToken;").get());
    return KSMake<PVParser>(grammar.get(), KSStr(text).get());
}

std::string tokens(KSParser* p) {
    std::string out;
    for (;;) {
        // The lookahead is read before its type is checked and consumed only after it is recorded,
        // so the end-of-input token never appears in the result.
        p->readLookahead();
        if (p->tokenType() == KSParser::KSEndOfInputToken) return out;
        if (!out.empty()) out += " ";
        out += std::to_string(p->tokenType()) + ":" + KSStr(p->tokenText())->UTF8String();
        p->consumeToken();
    }
}

TEST(PVParserTest, CharacterSets) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"x.y/z", "2:x.y/z"},
        {u"x:y", "2:x 4:: 2:y"},
        {u"3.14 a.b a/b", "2:3.14 2:a.b 2:a/b"},
        {u"$a .b _c /d e$", "4:$ 2:a 4:. 2:b 2:_c 2:/d 2:e$"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(parserFor(text).get()), expected);
}

TEST(PVParserTest, ErrorsGoToTheStackNotTheLog) {
    auto p = parserFor(u"first\nsecond third");
    p->parseToken();
    p->pushError(KSStr("outer context").get());
    p->pushErrorFormat("inner %s", "detail");
    testing::internal::CaptureStderr();
    try {
        p->parseToken();
        p->expectEndOfInput();
        FAIL() << "no error";
    } catch (const KSException& e) {
        EXPECT_TRUE(e.hasName(KSParseErrorException));
        EXPECT_EQ(e.reason()->UTF8String(), "parsing error");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p->parseStack()->count(), 0u);
    EXPECT_EQ(p->logError()->UTF8String(), "inner detail\nouter context\nLine #: 2\nNext token: 'third'\n");
    // The first call used up the pushed messages, so only the position lines remain.
    EXPECT_EQ(p->logError()->UTF8String(), "Line #: 2\nNext token: 'third'\n");
}

TEST(PVParserTest, NextTokenAtEndIsTheLastTokenRead) {
    auto p = parserFor(u"only");
    p->parseToken();
    p->expectEndOfInput();
    EXPECT_EQ(p->logError()->UTF8String(), "Line #: 1\nNext token: 'only'\n");
    auto fresh = parserFor(u"x");
    // Nothing has been read yet, so the token text is empty.
    EXPECT_EQ(fresh->logError()->UTF8String(), "Line #: 1\nNext token: ''\n");
}

TEST(PVParserTest, IsNumber) {
    const std::pair<const char*, bool> cases[] = {
        {"12", true}, {"1.5", true}, {".5", true}, {"7.", true}, {".", true},
        {"-1", false}, {"1.2.3", false}, {"1e5", false}, {"", false}, {"+1", false}, {" 1", false},
    };
    auto p = parserFor(u"");
    for (const auto& [text, expected] : cases) EXPECT_EQ(p->isNumber(KSStr(text).get()), expected) << text;
}

}  // namespace
